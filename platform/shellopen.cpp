/*
 * Puts the platform's openWithSystem() behind the ShellOpener interface.
 */
#include "platform/shellopen.h"

namespace platform {

void openWithSystem(const QString &address); // per-platform backend

namespace {
class SystemShellOpener final : public ShellOpener
{
public:
    void open(const QString &address) override { openWithSystem(address); }
};
} // namespace

ShellOpener &systemShellOpener()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static SystemShellOpener opener;
    return opener;
}

} // namespace platform
