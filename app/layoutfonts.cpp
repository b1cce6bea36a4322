/*
 * Registers substitute families for the layout's two fonts with QFont on Windows, and does nothing
 * on other systems.
 */
#include "app/layoutfonts.h"

#include <QFont>
#include <QStringList>

namespace layoutfonts {

void addStandIns()
{
#ifdef Q_OS_WIN
    // The static's initialiser runs on the first call only, which is what makes repeated calls
    // harmless.
    static const bool added = [] {
        // Metric look-alikes first, then plain sans fonts found on most systems.
        const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                               QStringLiteral("Helvetica"),       QStringLiteral("Nimbus Sans"),
                               QStringLiteral("Tahoma"),          QStringLiteral("DejaVu Sans"),
                               QStringLiteral("Noto Sans"),       QStringLiteral("FreeSans")};
        QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
        // Microsoft Sans Serif is tried before the shared list.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   QStringList{QStringLiteral("Microsoft Sans Serif")} + sans);
        return true;
    }();
    Q_UNUSED(added);
#endif
}

} // namespace layoutfonts
