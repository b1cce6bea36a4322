/*
 * Holds the one shared title and emits changed() only when the text really differs.
 */
#include "app/applicationtitle.h"

ApplicationTitle &ApplicationTitle::instance()
{
    static ApplicationTitle title;
    return title;
}

void ApplicationTitle::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit changed(m_text);
}
