/*
 * Turns a directory's raw enumeration into the rows of the browser list. listing passes each entry
 * through entryFor, which either drops it or gives it a caption and a picture, and then puts what
 * is left in caption order. Files are told apart by extension alone, through extensionOf, without
 * being opened.
 */
#include "browser/browserentries.h"

#include "platform/textorder.h"

#include <QStringList>

namespace browserentries {

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    QString ext = name.mid(dot);
    // Only A-Z: the system's lower-casing of other letters is no business of the package test.
    for (QChar &c : ext) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return ext;
}

std::optional<BrowserEntry> entryFor(const platform::DirectoryEntry &entry)
{
    if (entry.directory) {
        // The parent folder ".." is not dropped: it passes and becomes "[..]".
        if (entry.name == QLatin1String("."))
            return std::nullopt;
        return BrowserEntry{QLatin1Char('[') + entry.name + QLatin1Char(']'), FolderImage};
    }
    const QString ext = extensionOf(entry.name);
    // The case is already folded here, so "DM-Deck.unr.UZ" gives ".uz" and is left out too.
    if (ext == QLatin1String(".uz"))
        return std::nullopt;
    static const QStringList packages{QStringLiteral(".unr"), QStringLiteral(".umx"),
                                      QStringLiteral(".uax"), QStringLiteral(".u"),
                                      QStringLiteral(".utx")};
    return BrowserEntry{entry.name, packages.contains(ext) ? PackageImage : FileImage};
}

std::vector<BrowserEntry> listing(const std::vector<platform::DirectoryEntry> &found)
{
    std::vector<BrowserEntry> shown;
    shown.reserve(found.size());
    // Filled in step with shown, so that one index fits both.
    QStringList captions;
    captions.reserve(qsizetype(found.size()));
    for (const platform::DirectoryEntry &e : found) {
        if (std::optional<BrowserEntry> b = entryFor(e)) {
            captions.append(b->caption);
            shown.push_back(std::move(*b));
        }
    }
    std::vector<BrowserEntry> sorted;
    sorted.reserve(shown.size());
    // The order has to name each index once, since an entry is moved out of shown as it is taken.
    for (qsizetype i : platform::sortedOrder(captions))
        sorted.push_back(std::move(shown[size_t(i)]));
    return sorted;
}

} // namespace browserentries
