#include "controls/hint.h"

#include <QTextDocument> // Qt::mightBeRichText
#include <QVariant>
#include <QWidget>

namespace hint {

static const char *const kText = "hint";
static const char *const kShown = "showHint";

// A tooltip takes a text that looks like markup for markup; hints carry file
// names, which are shown as written.
static QString tooltipOf(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

void set(QWidget *w, const QString &text)
{
    w->setProperty(kText, text);
    if (w->property(kShown).toBool())
        w->setToolTip(tooltipOf(text));
}

QString get(const QWidget *w)
{
    return w->property(kText).toString();
}

void setShown(QWidget *w, bool shown)
{
    w->setProperty(kShown, shown);
    w->setToolTip(shown ? tooltipOf(get(w)) : QString());
}

} // namespace hint
