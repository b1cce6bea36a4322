#pragma once

#include <QString>

class QWidget;

// Every control has a hint text; only some show theirs as a tooltip.
namespace hint {

void set(QWidget *w, const QString &text);
QString get(const QWidget *w);
// Whether the hint appears as a tooltip (off unless set).
void setShown(QWidget *w, bool shown);

} // namespace hint
