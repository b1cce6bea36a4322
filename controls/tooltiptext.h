#pragma once

#include <QString>

// A tooltip takes a text that looks like markup for markup; ours carry file
// names and reasons, which are shown as written: "<b>Maps" stays "<b>Maps".
QString plainTooltip(const QString &text);
