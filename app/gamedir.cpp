/*
 * Composes the path of the compressor below a base directory. Both public functions first spell
 * the path out; on Windows that is the answer, while elsewhere resolveUcc() looks for the real
 * directory and file through matchIgnoringCase() and falls back to the spelled path.
 */
#include "app/gamedir.h"

#include <QDir>
#include <QFileInfo>

namespace gamedir {
namespace {

#ifdef Q_OS_WIN
constexpr QLatin1Char kSep('\\');
#else
constexpr QLatin1Char kSep('/');

// The entry of `dir` named `name` ignoring case, preferring an exact match;
// empty when there is none.
QString matchIgnoringCase(const QString &dir, const QString &name, bool wantDirectory)
{
    const QString exact = dir + kSep + name;
    const QFileInfo exactInfo(exact);
    // The kind must fit too: a plain file named "system" doesn't pass for the directory.
    if (exactInfo.exists() && exactInfo.isDir() == wantDirectory)
        return exact;
    const QDir::Filters filter = (wantDirectory ? QDir::Dirs : QDir::Files) | QDir::Hidden
        | QDir::System | QDir::NoDotAndDotDot;
    // Sorted by name, so that with several spellings present, such as "SYSTEM" and "System", the
    // same one is picked each time.
    const QStringList entries = QDir(dir).entryList(filter, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + kSep + entry;
    }
    return {};
}

QString resolveUcc(QString base, const QString &spelled)
{
    // "/games/ut//" becomes "/games/ut", while a lone "/" stays.
    while (base.size() > 1 && base.endsWith(kSep))
        base.chop(1);
    const QString system = matchIgnoringCase(base.isEmpty() ? QStringLiteral("/") : base,
                                             QStringLiteral("system"), true);
    if (system.isEmpty())
        return spelled;
    const QString ucc = matchIgnoringCase(system, QStringLiteral("ucc.exe"), false);
    // When only the directory is found, the whole spelled path is returned, not a half-corrected
    // one.
    return ucc.isEmpty() ? spelled : ucc;
}
#endif

} // namespace

QString uccPath(const QString &utdir)
{
    const QString spelled = utdir + kSep + QStringLiteral("system") + kSep + QStringLiteral("ucc.exe");
#ifdef Q_OS_WIN
    return spelled;
#else
    return utdir.isEmpty() ? spelled : resolveUcc(utdir, spelled);
#endif
}

QString uccPathUnder(const QString &dir)
{
    const QString tail = QStringLiteral("system") + kSep + QStringLiteral("ucc.exe");
    const QString spelled = dir.endsWith(kSep) ? dir + tail : dir + kSep + tail;
#ifdef Q_OS_WIN
    return spelled;
#else
    return dir.isEmpty() ? spelled : resolveUcc(dir, spelled);
#endif
}

} // namespace gamedir
