/*
 * Converts text to the system's ANSI code page in two passes, one to measure and one to write, and
 * gives up as soon as either fails or reports a substituted character.
 */
#include "platform/ansi.h"

#include <windows.h>

namespace platform {

std::optional<QByteArray> toAnsi(const QString &text)
{
    if (text.contains(QChar(0)))
        return std::nullopt;
    // WideCharToMultiByte treats a length of zero as an error, so empty text would otherwise be
    // refused.
    if (text.isEmpty())
        return QByteArray();
    const UINT codePage = GetACP();
    // The UTF code pages hold every character; they take no substitution
    // flags and report no default character.
    const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    // For UTF-8 the flag makes an unpaired surrogate fail instead of turning into a replacement
    // character.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS
                        : codePage == CP_UTF7 ? 0
                                              : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // With an explicit length no terminator is converted or counted in `needed`.
    const int length = int(text.size());
    const int needed = WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, nullptr,
                                           utf ? nullptr : &usedDefault);
    if (needed <= 0 || usedDefault)
        return std::nullopt;
    QByteArray out(needed, '\0');
    const int written = WideCharToMultiByte(codePage, flags, wide, length, out.data(), needed,
                                            nullptr, utf ? nullptr : &usedDefault);
    if (written <= 0 || usedDefault)
        return std::nullopt;
    out.truncate(written);
    return out;
}

} // namespace platform
