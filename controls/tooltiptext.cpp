/*
 * Leaves ordinary text as it is and escapes what Qt would render as markup.
 */
#include "controls/tooltiptext.h"

#include <QTextDocument> // Qt::mightBeRichText

QString plainTooltip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}
