#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text for the system's ANSI ("A") functions, Windows only.
namespace platform {

// `text` in the ANSI code page, or nothing when it can't be written there
// exactly. A character the code page lacks would otherwise become '?' or a
// look-alike the system picks for it (a full-width quotation mark becomes
// '"'), and a path or a command line would then name something else. A NUL
// character would cut the text short and is refused as well.
std::optional<QByteArray> toAnsi(const QString &text);

} // namespace platform
