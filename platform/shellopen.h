#pragma once

#include <QString>

namespace platform {

// Hands an address (a web page, a "mailto:" address) to the desktop's own
// handler for it. Fire and forget: failures are not reported.
class ShellOpener
{
public:
    virtual ~ShellOpener() = default;
    virtual void open(const QString &address) = 0;
};

// The real one: ShellExecute's "open" on Windows, the desktop's URL handler elsewhere.
ShellOpener &systemShellOpener();

} // namespace platform
