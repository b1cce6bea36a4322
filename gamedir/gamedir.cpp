/*
 * Looks for the game's compressor under a base directory and builds the arguments that start it.
 * On Windows findCompressor() checks one fixed path. Elsewhere it tries the candidates for the
 * host's processor in order, matches their paths ignoring case and takes the first that can run,
 * if need be through Wine. The result holds either a program or the reasons there is none, and
 * compressArguments() tells from its leading arguments whether the package path has to be spelled
 * for Wine.
 */
#include "gamedir/gamedir.h"

#include "platform/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include "platform/ansi.h"
#endif

namespace gamedir {
namespace {

#ifdef Q_OS_WIN
constexpr QLatin1Char kSep('\\');
#else
constexpr QLatin1Char kSep('/');
#endif

#ifndef Q_OS_WIN

QString withoutClosingSeparators(QString dir)
{
    // The size check keeps the root: "/games/x//" becomes "/games/x", but "/" stays "/" instead of
    // turning into an empty, relative path.
    while (dir.size() > 1 && dir.endsWith(kSep))
        dir.chop(1);
    return dir;
}

// The entries of `dir` named `name` ignoring case, the exact spelling first,
// directories or else files (symbolic links count as what they point to).
QStringList matchesIgnoringCase(const QString &dir, const QString &name, bool wantDirectory)
{
    QStringList found;
    const QString prefix = dir.endsWith(kSep) ? dir : dir + kSep;
    const QString exact = prefix + name;
    const QFileInfo exactInfo(exact);
    // Tested apart from the listing so that the exact spelling leads whatever the sort order; the
    // loop below skips it, or it would be found twice.
    if (exactInfo.exists() && exactInfo.isDir() == wantDirectory)
        found << exact;
    const QDir::Filters filter = (wantDirectory ? QDir::Dirs : QDir::Files) | QDir::Hidden
        | QDir::System | QDir::NoDotAndDotDot;
    // Sorted, so that the choice among several other spellings doesn't hang on the order in which
    // the file system lists them.
    const QStringList entries = QDir(dir).entryList(filter, QDir::Name);
    for (const QString &entry : entries) {
        if (entry != name && entry.compare(name, Qt::CaseInsensitive) == 0)
            found << prefix + entry;
    }
    return found;
}

// Every file at `relative` (components separated by "/") under `base`,
// matching each component ignoring case.
QStringList filesIgnoringCase(const QString &base, const QString &relative)
{
    const QStringList components = relative.split(QLatin1Char('/'));
    QStringList dirs{base};
    // Each round replaces `dirs` with every matching subfolder, so with both "System" and "system"
    // present the files of both are returned. The last component is left for the file search
    // below. Once no folder matches, the list stays empty and so does the result.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        QStringList next;
        for (const QString &dir : std::as_const(dirs))
            next << matchesIgnoringCase(dir, components[i], true);
        dirs = next;
    }
    QStringList files;
    for (const QString &dir : std::as_const(dirs))
        files << matchesIgnoringCase(dir, components.last(), false);
    return files;
}

// Where each processor's build of the game keeps its compressor, best first.
QStringList candidatesFor(const QString &cpu)
{
    // A processor not named here still gets the Windows program, so the list is never empty.
    QStringList relative;
    if (cpu == QLatin1String("x86_64"))
        relative << QStringLiteral("System64/ucc-bin-amd64");
    else if (cpu == QLatin1String("arm64"))
        relative << QStringLiteral("SystemARM64/ucc-bin-arm64");
    else if (cpu == QLatin1String("i386"))
        relative << QStringLiteral("System/ucc-bin-x86") << QStringLiteral("System/ucc-bin");
    // A copy of a Windows install, run through Wine.
    relative << QStringLiteral("System/ucc.exe");
    return relative;
}

bool isWindowsProgram(const QString &path)
{
    // A file that can't be opened or is shorter than two bytes counts as native, which leaves the
    // decision to its execute permission.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "MZ";
}

QString findWine(const QStringList &searchPath)
{
    for (const QString &dir : searchPath) {
        // A relative entry would depend on the working directory, which the
        // browser moves about.
        if (dir.isEmpty() || QDir::isRelativePath(dir))
            continue;
        const QFileInfo wine(QDir(dir).filePath(QStringLiteral("wine")));
        // Folders usually carry the execute permission too, so isExecutable() alone would accept a
        // folder named "wine".
        if (wine.isFile() && wine.isExecutable())
            return wine.absoluteFilePath();
    }
    return {};
}

Compressor findOnThisKind(const QString &base, const Host &host)
{
    Compressor c;
    const QStringList candidates = candidatesFor(host.cpuArchitecture);
    QStringList reasons;
    QString wine;
    // Kept apart from `wine`, whose emptiness may also mean that the search found nothing; PATH is
    // searched at most once, and only when a Windows program turns up.
    bool wineLooked = false;
    for (const QString &relative : candidates) {
        for (const QString &file : filesIgnoringCase(base, relative)) {
            const QFileInfo info(file);
            const QString path = info.absoluteFilePath();
            // The first file found is reported if none can run; one that runs replaces it below.
            if (c.path.isEmpty())
                c.path = path;
            if (isWindowsProgram(path)) {
                if (!wineLooked) {
                    wine = findWine(host.searchPath);
                    wineLooked = true;
                }
                if (!wine.isEmpty()) {
                    c.program = wine;
                    c.leadingArguments = QStringList{path};
                    c.path = path;
                    c.reason.clear();
                    return c;
                }
                reasons << QStringLiteral("%1 is a Windows program, and Wine, which would run it, "
                                          "is not on the PATH.")
                               .arg(path);
            } else if (info.isExecutable()) {
                c.program = path;
                c.path = path;
                c.reason.clear();
                return c;
            } else {
                // A file that can't run doesn't end the search: on i386 with ucc-bin-x86 not
                // executable but ucc-bin executable, the second is returned and this reason is
                // dropped.
                reasons << QStringLiteral("%1 is not executable.").arg(path);
            }
        }
    }
    // Reached without reasons only when no candidate exists at all, since each file found either
    // returns or adds one.
    if (reasons.isEmpty()) {
        reasons << QStringLiteral("There is no %1 in %2.")
                       .arg(candidates.join(QLatin1String(" or ")), QDir::toNativeSeparators(base));
    }
    c.reason = reasons.join(QLatin1Char('\n'));
    return c;
}

#endif

} // namespace

QStringList Compressor::compressArguments(const QString &package, uz::Signature signature) const
{
    QString file = QDir::isAbsolutePath(package) ? package : QDir::current().absoluteFilePath(package);
#ifdef Q_OS_WIN
    file = QDir::toNativeSeparators(file);
#else
    if (!leadingArguments.isEmpty()) {
        // For a Windows program under Wine: Wine's drive Z: is the root of
        // the file system in every prefix, where a bare "/..." would be taken
        // on the drive of the working directory (C: inside the prefix).
        file = QStringLiteral("Z:") + QString(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
#endif
    // Under Wine, /maps/a.unr with signature 5678 gives the compressor's path, "compress",
    // "Z:\maps\a.unr", "newformat"; only the package's path is rewritten.
    QStringList arguments = leadingArguments + QStringList{QStringLiteral("compress"), file};
    if (signature == uz::Signature::S5678)
        arguments.append(QStringLiteral("newformat"));
    return arguments;
}

Host Host::current()
{
    Host host;
    host.cpuArchitecture = QSysInfo::currentCpuArchitecture();
#ifdef Q_OS_WIN
    const QChar listSep(QLatin1Char(';'));
#else
    const QChar listSep(QLatin1Char(':'));
#endif
    // An unset PATH gives an empty list, and then no Wine is found.
    host.searchPath = qEnvironmentVariable("PATH").split(listSep, Qt::SkipEmptyParts);
    return host;
}

Compressor findCompressor(const QString &dir)
{
    return findCompressor(dir, Host::current());
}

Compressor findCompressor(const QString &dir, const Host &host)
{
    Compressor c;
    // Checked first, as an empty path would otherwise resolve to the working directory and that
    // would be searched.
    if (dir.isEmpty()) {
        c.reason = QStringLiteral("No game directory has been chosen.");
        return c;
    }
#ifdef Q_OS_WIN
    (void)host;
    // Converted before the test for a closing separator, so that "C:/game/" is seen to end in one.
    const QString native = QDir::toNativeSeparators(dir);
    const QString path = QDir::toNativeSeparators(QFileInfo(
        (native.endsWith(kSep) ? native : native + kSep) + QStringLiteral("system\\ucc.exe"))
                                                      .absoluteFilePath());
    // Set before the checks, so that the caller can name the file even when it is missing or can't
    // be started.
    c.path = path;
    if (!platform::isFile(path))
        c.reason = QStringLiteral("There is no system\\ucc.exe in %1.").arg(native);
    else if (!platform::toAnsi(path))
        c.reason = QStringLiteral("The path %1 holds characters the system's code page lacks, "
                                  "so it can't be started.")
                       .arg(path);
    else
        c.program = path;
    return c;
#else
    const QString base = withoutClosingSeparators(dir);
    return findOnThisKind(QDir::isAbsolutePath(base) ? base : QDir::current().absoluteFilePath(base),
                          host);
#endif
}

} // namespace gamedir
