/*
 * Works out directory paths purely as text, without touching the disk. The functions that build a
 * path return it with a closing separator, and enteredDirectory relies on being given one, so the
 * result of one step can be the input of the next.
 */
#include "browser/browserpaths.h"

namespace browserpath {

QChar separator(PathStyle style)
{
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

namespace {

bool endsWithSeparator(const QString &text, PathStyle style)
{
    // back() must not be called on an empty string.
    if (text.isEmpty())
        return false;
    const QChar last = text.back();
    // Windows takes a forward slash as a separator too.
    return last == QLatin1Char('/') || (style == PathStyle::Windows && last == QLatin1Char('\\'));
}

} // namespace

QString listedDirectory(const QString &directory, PathStyle style)
{
    // Adding a separator to an empty text would turn it into "/", the Posix root.
    if (directory.isEmpty() || endsWithSeparator(directory, style))
        return directory;
    return directory + separator(style);
}

std::optional<QString> parentDirectory(const QString &directory, PathStyle style)
{
    if (style == PathStyle::Windows) {
        if (directory.size() <= 3)
            return std::nullopt;
        const QString rest = directory.left(directory.size() - 1);
        const qsizetype cut = qMax(rest.lastIndexOf(QLatin1Char('\\')), rest.lastIndexOf(QLatin1Char(':')));
        return rest.left(cut + 1);
    }
    QString rest = directory;
    // "/home/ut/" becomes "/home/ut" and then "/home/". The root is left empty by this loop, which
    // is how it is recognised below.
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const qsizetype cut = rest.lastIndexOf(QLatin1Char('/'));
    if (rest.isEmpty() || cut < 0)
        return std::nullopt;
    return rest.left(cut + 1);
}

QString folderName(const QString &caption)
{
    return caption.size() < 2 ? QString() : caption.mid(1, caption.size() - 2);
}

QString enteredDirectory(const QString &directory, const QString &caption, PathStyle style)
{
    return directory + folderName(caption) + separator(style);
}

int rootHolding(const QStringList &roots, const QString &path, PathStyle style)
{
    if (style == PathStyle::Windows) {
        if (path.size() < 2 || path[1] != QLatin1Char(':'))
            return -1; // a network path: no drive letter
        for (int i = 0; i < roots.size(); ++i) {
            if (roots[i].startsWith(path[0], Qt::CaseInsensitive))
                return i;
        }
        return -1;
    }
    // With the closing separator, "/mnt/cd" matches the root "/mnt/cd/", while "/mnt/cd2" does
    // not.
    const QString dir = listedDirectory(path, style);
    int best = -1;
    for (int i = 0; i < roots.size(); ++i) {
        if (dir.startsWith(roots[i]) && (best < 0 || roots[i].size() > roots[best].size()))
            best = i;
    }
    return best;
}

} // namespace browserpath
