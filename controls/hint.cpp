/*
 * Both values live as dynamic properties on the widget itself, so set() and setShown() work in
 * either order: whichever comes last brings the tooltip up to date.
 */
#include "controls/hint.h"

#include "controls/tooltiptext.h"

#include <QVariant>
#include <QWidget>

namespace hint {

static const char *const kText = "hint";
static const char *const kShown = "showHint";

void set(QWidget *w, const QString &text)
{
    w->setProperty(kText, text);
    if (w->property(kShown).toBool())
        w->setToolTip(plainTooltip(text));
}

QString get(const QWidget *w)
{
    return w->property(kText).toString();
}

void setShown(QWidget *w, bool shown)
{
    w->setProperty(kShown, shown);
    w->setToolTip(shown ? plainTooltip(get(w)) : QString());
}

} // namespace hint
