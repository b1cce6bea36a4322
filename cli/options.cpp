/*
 * Turns the command line into work to do. parseArguments reads the words into Arguments and stops
 * at the first error; resolveSettings fills what was not given from the ini values and, where a
 * game is needed, from a discovery callback. expandPaths then turns the given paths into a list of
 * files without duplicates, using a name test such as isUzName or isPackageName for what lies
 * inside folders. An optional left unset in Arguments means "not given", which is what lets the
 * ini value through, so a set but empty value is something different. Problems come back as text
 * in the results and nothing is printed here.
 */
#include "cli/options.h"

#include "platform/directorylist.h"
#include "platform/fileaccess.h"
#include "platform/filename.h"
#include "platform/regularfile.h"
#include "settings/settings.h"
#include "text/readable.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <utility>

namespace cli {

QString usageText()
{
    // The range "1 to 9", the ini key names and the defaults are spelled out in this text and not
    // taken from the settings constants. A change to those has to be made here by hand, and for
    // the range in the error messages of parseArguments too.
    return QStringLiteral(
        "Usage: gromble-cli [options] PATH...\n"
        "       gromble-cli --decompress [-o DIR | --install] [--force] [-r] PATH...\n"
        "Compresses Unreal Tournament packages (.unr .umx .uax .u .utx) into .uz files\n"
        "with the game's own compressor or Gromble's, each .uz verified against its\n"
        "package. A PATH that is a file is compressed as given; a folder means its\n"
        "packages.\n"
        "\n"
        "Options:\n"
        "  -j N, --jobs N          compress up to N files at a time (1 to 9)\n"
        "  --compressor game|builtin\n"
        "                          the game's compressor (the default) or Gromble's own,\n"
        "                          which needs no game\n"
        "  --game DIR              the game's base directory (not needed with builtin)\n"
        "  --newformat             write signature 5678 (the game's newformat, smaller)\n"
        "  --no-newformat          write signature 1234, as the game's compressor does\n"
        "  --skip-up-to-date       leave packages whose .uz is up to date alone: it\n"
        "                          decodes to the package, stores its name and, when\n"
        "                          a signature is asked for, is of that signature\n"
        "  --no-skip-up-to-date    compress every package again\n"
        "  --redirect DIR          copy each verified .uz into DIR as well\n"
        "  --no-redirect           copy no .uz anywhere else\n"
        "  -r, --recursive         take packages (or .uz files) from subfolders too\n"
        "  -h, --help              show this text\n"
        "  --version               show the program's version and licence\n"
        "\n"
        "Decompressing (--decompress): each PATH is a .uz file or a folder of them. A\n"
        "package is written under the .uz file's own name without \".uz\", never under\n"
        "the name stored inside it (a different stored name is noted).\n"
        "  -o DIR, --output DIR    write the packages into DIR (default: beside each .uz)\n"
        "  --install               write each into the game's folder for its kind: Maps,\n"
        "                          Music, Sounds, Textures or System (--game or utdir, or\n"
        "                          where the game is installed)\n"
        "  --force                 replace a different file of the package's name (else\n"
        "                          it is refused; one with the same bytes is already there)\n"
        "\n"
        "Options not given come from Gromble.ini where Gromble keeps it (utdir,\n"
        "MaxThreads, SkipUpToDate, RedirectDir, Compressor, NewFormat); without a\n"
        "game directory there the game's compressor is looked for where the game is\n"
        "installed. Defaults: the game's compressor, 3 at a time, no skipping, no\n"
        "redirect folder, signature 1234.\n"
        "\n"
        "Exit status: 0 when every file was compressed or up to date (and copied\n"
        "where asked), or decompressed or already there; 1 when any failed, was\n"
        "cancelled, was busy in another run or not copied, or the run was\n"
        "interrupted; 2 for a bad command line, a path that is no file or folder, no\n"
        "game compressor, no -o folder or no game to install into (then nothing was\n"
        "started).\n");
}

QString usageHint()
{
    return QStringLiteral("Try '%1 --help' for more.").arg(ProgramName);
}

QString versionText(const QString &version)
{
    // Both values go in through one call of arg, which replaces in a single pass, so a "%1" inside
    // the version string would stay as it is.
    return QStringLiteral("%1 %2\n"
                          "Licence: GPL-3.0-or-later (GNU GPL version 3 or later) <https://gnu.org/licenses/gpl.html>\n"
                          "This is free software; there is NO WARRANTY, to the extent permitted by law.\n")
        .arg(ProgramName, version);
}

// Reads the words left to right, then checks the combination once all are known. On failure
// `error` is set and `arguments` holds whatever was read up to there, so a caller must look at
// `error` first. An option given twice takes its last value.
ParsedArguments parseArguments(const QStringList &words)
{
    ParsedArguments parsed;
    Arguments &a = parsed.arguments;
    // Returns a copy of `parsed` with the error in it, so each refusal below can be a single
    // return.
    const auto fail = [&](const QString &why) {
        parsed.error = why;
        return parsed;
    };
    bool optionsEnded = false;
    // The first option given that belongs to the one or the other task.
    QString compressionOption;
    // Kept only to name the offending option in the message when it doesn't fit the task. Which
    // task it is isn't known until the loop ends, as --decompress may come last.
    QString decompressionOption;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        // A lone "-" counts as a path. A file whose name starts with a dash needs "--" before it,
        // or a path such as "./-x.unr".
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            a.paths.append(word);
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // The option's name and its value, if it came with one ("--jobs=4", "-j4").
        QString name = word;
        std::optional<QString> value;
        if (word.startsWith(QLatin1String("--"))) {
            // Splits at the first "=", so "--game=/a=b" gives the value "/a=b". "--game=" gives a
            // value that is set but empty, which the folder options refuse instead of taking the
            // next word.
            const qsizetype eq = word.indexOf(QLatin1Char('='));
            if (eq > 0) {
                name = word.left(eq);
                value = word.mid(eq + 1);
            }
        } else if (word.size() > 2) {
            // All after the second character is the value: "-j4" is "-j" with "4". Short options
            // therefore can't be joined: "-rh" is "-r" with the value "h" and is refused.
            name = word.left(2);
            value = word.mid(2);
        }
        // Takes the attached value or else the next word, moving `i` past it so that the loop
        // doesn't read it again. Call it once for an option at most. The next word is taken even
        // if it looks like an option: "-o --force" means a folder named "--force".
        const auto needValue = [&]() -> std::optional<QString> {
            if (value)
                return value;
            if (i + 1 < words.size())
                return words[++i];
            return std::nullopt;
        };
        // True when no value was attached. It leaves the next word alone, so in "-r Maps" the
        // second word is still read as a path.
        const auto noValue = [&] { return !value.has_value(); };
        static const QStringList compressionOptions{
            QStringLiteral("-j"),          QStringLiteral("--jobs"),          QStringLiteral("--compressor"),
            QStringLiteral("--newformat"), QStringLiteral("--no-newformat"),  QStringLiteral("--skip-up-to-date"),
            QStringLiteral("--no-skip-up-to-date"), QStringLiteral("--redirect"), QStringLiteral("--no-redirect")};
        // Compares the name without its value, so "-j4" is found and reported as "-j". Options
        // that serve both tasks, such as -r and --game, are in neither group.
        if (compressionOption.isEmpty() && compressionOptions.contains(name))
            compressionOption = name;
        if (decompressionOption.isEmpty()
            && (name == QLatin1String("-o") || name == QLatin1String("--output") || name == QLatin1String("--install")
                || name == QLatin1String("--force")))
            decompressionOption = name;

        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            a.help = true;
        } else if (name == QLatin1String("--version")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            a.version = true;
        } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs")) {
            const std::optional<QString> v = needValue();
            if (!v)
                return fail(QStringLiteral("%1 needs a number from 1 to 9").arg(name));
            bool ok = false;
            // The whole word must be a number: "4x", an empty value and a number too large for int
            // all clear `ok`.
            const int n = v->toInt(&ok);
            if (!ok || n < settings::MinThreads || n > settings::MaxThreads)
                return fail(QStringLiteral("%1 needs a number from 1 to 9, not \"%2\"").arg(name, *v));
            a.threads = n;
        } else if (name == QLatin1String("--game") || name == QLatin1String("--redirect")) {
            const std::optional<QString> v = needValue();
            // An empty folder is refused, so --redirect "" can't be used to switch copying off;
            // --no-redirect does that.
            if (!v || v->isEmpty())
                return fail(QStringLiteral("%1 needs a folder").arg(name));
            (name == QLatin1String("--game") ? a.gameDir : a.redirectDir) = *v;
        } else if (name == QLatin1String("--no-redirect")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            // Set but empty, not reset: resolveSettings then takes the empty string and doesn't
            // fall back to the ini's folder.
            a.redirectDir = QString();
        } else if (name == QLatin1String("--skip-up-to-date") || name == QLatin1String("--no-skip-up-to-date")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            a.skipUpToDate = name == QLatin1String("--skip-up-to-date");
        } else if (name == QLatin1String("--compressor")) {
            const std::optional<QString> v = needValue();
            // The match is exact, so "Game" is refused. The second part of the message is left out
            // when there was no value to quote.
            if (!v || (*v != settings::GameCompressor && *v != settings::BuiltinCompressor))
                return fail(QStringLiteral("%1 needs \"game\" or \"builtin\"%2")
                                .arg(name, v ? QStringLiteral(", not \"%1\"").arg(*v) : QString()));
            a.builtinCompressor = *v == settings::BuiltinCompressor;
        } else if (name == QLatin1String("--newformat") || name == QLatin1String("--no-newformat")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            a.signature = name == QLatin1String("--newformat") ? uz::Signature::S5678 : uz::Signature::S1234;
        } else if (name == QLatin1String("-r") || name == QLatin1String("--recursive")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            a.recursive = true;
        } else if (name == QLatin1String("--decompress") || name == QLatin1String("--install")
                   || name == QLatin1String("--force")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            (name == QLatin1String("--decompress") ? a.decompress
             : name == QLatin1String("--install")  ? a.install
                                                   : a.force) = true;
        } else if (name == QLatin1String("-o") || name == QLatin1String("--output")) {
            const std::optional<QString> v = needValue();
            if (!v || v->isEmpty())
                return fail(QStringLiteral("%1 needs a folder").arg(name));
            a.outputDir = *v;
        } else {
            // Names the whole word, value included, as the user typed it.
            return fail(QStringLiteral("unknown option %1").arg(word));
        }
    }
    // These need no path and skip the checks below. The loop has run to its end by now, so "--help
    // --bogus" is still an error.
    if (a.help || a.version)
        return parsed;
    // Checked after the loop so that order doesn't matter: "--force a.uz --decompress" is
    // accepted, and "--force a.unr" is refused with --force named.
    if (a.decompress) {
        if (!compressionOption.isEmpty())
            return fail(QStringLiteral("%1 is for compressing, not for --decompress").arg(compressionOption));
        if (a.outputDir && a.install)
            return fail(QStringLiteral("-o and --install: give one of them"));
        if (a.paths.isEmpty())
            return fail(QStringLiteral("no .uz file or folder given"));
    } else {
        if (!decompressionOption.isEmpty())
            return fail(QStringLiteral("%1 is for --decompress").arg(decompressionOption));
        if (a.paths.isEmpty())
            return fail(QStringLiteral("no package or folder given"));
    }
    return parsed;
}

namespace {

// Makes a relative folder absolute against the current directory. Empty means "none" to
// resolveSettings and has to stay empty, hence the early return.
QString absoluteDir(const QString &dir)
{
    if (dir.isEmpty())
        return dir;
    return QDir::toNativeSeparators(QFileInfo(dir).absoluteFilePath());
}

// The entries of `dir` (ending with a separator). On POSIX through the
// program's own listing, which keeps a name that is no text recognisable
// where Qt's drops it; on Windows through Qt's, which reads names whole
// where the program's (in the ANSI code page) would garble some. Such a
// file then fails by itself, with the reason, when its compressor can't be
// given the name.
std::optional<std::vector<platform::DirectoryEntry>> listFolder(const QString &dir)
{
#ifdef Q_OS_WIN
    QDir folder(dir);
    // A folder that doesn't exist would otherwise look like an empty one, and addFolder would have
    // nothing to report.
    if (!folder.exists())
        return std::nullopt;
    std::vector<platform::DirectoryEntry> entries;
    for (const QFileInfo &info :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        entries.push_back({info.fileName(), info.isDir()});
    return entries;
#else
    return platform::enumerateDirectory(dir);
#endif
}

// The files of `folder` that `wanted` takes; subfolders too when
// `recursive`, each once (a link may lead back up).
void addFolder(const QString &folder, bool recursive, const std::function<bool(const QString &)> &wanted,
               QSet<QString> &visited, Expansion &out, const std::function<void(const QFileInfo &)> &add)
{
    // The canonical path has its links resolved. With a link /p/sub/up to /p, the walk comes back
    // to "/p", finds it in `visited` and stops. It is put in before the entries are read, as the
    // recursion below relies on that.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (visited.contains(canonical))
        return;
    visited.insert(canonical);
    // The root folder already ends with a slash, so none is added to it.
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const auto entries = listFolder(QDir::toNativeSeparators(dir));
    if (!entries) {
        // One unlisted folder doesn't end the walk: it is noted and its siblings are still taken.
        out.refused.append(QStringLiteral("%1: the folder can't be listed").arg(readable::escaped(QDir::toNativeSeparators(folder))));
        return;
    }
    for (const platform::DirectoryEntry &entry : *entries) {
        // A recursive walk that followed ".." would climb out of the folder it was given.
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String(".."))
            continue;
        // Filtering comes first, so a file that isn't wanted, or a subfolder without `recursive`,
        // causes no message below whatever its name or kind.
        if (entry.directory ? !recursive : !wanted(entry.name))
            continue;
        const QString path = dir + entry.name;
        // Applies to subfolders as well: one with such a name is refused whole and not entered. It
        // comes before any use of `path`, and the message shows the name in the form shownFileName
        // gives.
        if (platform::hasUndecodedBytes(entry.name)) {
            out.refused.append(QStringLiteral("%1: the name is not valid text in this system's encoding; "
                                              "rename it to use it")
                                   .arg(readable::escaped(QDir::toNativeSeparators(platform::shownFileName(path)))));
            continue;
        }
        // QFileInfo follows links, so a link to a regular file is added like the file itself. An
        // entry that is no file and for which nonFileKind gives no text is left out without a
        // message.
        if (entry.directory) {
            addFolder(path, recursive, wanted, visited, out, add);
        } else if (const QFileInfo info(path); info.isFile()) {
            add(info);
        } else if (const QString kind = platform::nonFileKind(path); !kind.isEmpty()) {
            // Named like a package, but reading it could wait for ever (a
            // FIFO) or read something else entirely.
            out.refused.append(QStringLiteral("%1: %2, not a file").arg(readable::escaped(QDir::toNativeSeparators(path)), kind));
        }
    }
}

} // namespace

// For each setting the command line wins over the ini. The game's folder has a third source,
// `discover`, which may be an empty function.
Settings resolveSettings(const Arguments &arguments, const settings::FileValues &ini,
                         const std::function<QString()> &discover)
{
    Settings s;
    s.builtinCompressor = arguments.builtinCompressor.value_or(ini.builtinCompressor());
    s.signature = arguments.signature.value_or(ini.signature());
    // Tells a signature that was chosen, by option or ini, from one that is merely the default;
    // `signature` alone can't show the difference.
    s.signatureAsked = arguments.signature.has_value() || ini.asksSignature();
    s.utDir = arguments.gameDir ? absoluteDir(*arguments.gameDir) : ini.utDir;
    // Gromble's own compressor needs no game, nor does decompressing unless
    // it installs.
    const bool needsGame = arguments.decompress ? arguments.install : !s.builtinCompressor;
    // Discovery is run only if neither source named a folder and the task needs a game. Otherwise
    // `utDir` may stay empty, for instance with the built-in compressor.
    if (s.utDir.isEmpty() && discover && needsGame)
        s.utDir = discover();
    s.outputDir = absoluteDir(arguments.outputDir.value_or(QString()));
    // As the window reads them.
    s.threads = arguments.threads.value_or(ini.threads());
    s.skipUpToDate = arguments.skipUpToDate.value_or(ini.skipsUpToDate());
    // After --no-redirect the option holds an empty string, so value_or returns that and
    // absoluteDir leaves it empty: no copying, whatever the ini says.
    s.redirectDir = absoluteDir(arguments.redirectDir.value_or(ini.redirectDir));
    if (!arguments.decompress) {
        // Pairs each ini key with whether its value is really used, which is when the option was
        // not given. With "-j 2" an unreadable MaxThreads has no effect and so isn't reported.
        // Decompressing skips all four.
        const std::pair<QString, bool> used[] = {
            {settings::CompressorKey, !arguments.builtinCompressor},
            {settings::NewFormatKey, !arguments.signature},
            {settings::MaxThreadsKey, !arguments.threads},
            {settings::SkipUpToDateKey, !arguments.skipUpToDate},
        };
        for (const auto &[key, fromIni] : used) {
            if (const QString line = ini.unknownValue(key); fromIni && !line.isEmpty())
                s.unknownValues << line;
        }
    }
    return s;
}

bool isUzName(const QString &name)
{
    // There must be something before the ending: "a.uz" passes, ".uz" alone doesn't. Case is
    // ignored, so "A.UZ" passes too.
    return name.size() > 3 && name.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive);
}

bool isPackageName(const QString &name)
{
    static const QStringList extensions{QStringLiteral(".unr"), QStringLiteral(".umx"),
                                        QStringLiteral(".uax"), QStringLiteral(".u"),
                                        QStringLiteral(".utx")};
    for (const QString &ext : extensions) {
        // As in isUzName, a bare ".u" is no package. "x.unr.uz" isn't one either, since only the
        // end of the name counts.
        if (name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// `wanted` is asked only about names found inside folders; a file given directly is taken whatever
// it is called. Files keep the order in which they were reached. Trouble with a given path goes to
// `errors`, trouble met inside a folder to `refused`.
Expansion expandPaths(const QStringList &paths, bool recursive, const std::function<bool(const QString &)> &wanted)
{
    Expansion out;
    QSet<QString> seen;
    // A file reached by two paths (a link to it or to its folder, a hard
    // link) is one file: two compressors at once on it would fight over its
    // .uz. Known by its volume and its number there; by its path where the
    // system gives neither.
    QSet<QPair<quint64, quint64>> seenFiles;
    // Drops a file already seen, first by the key of its path and then by its identity. If a/x.unr
    // and b/x.unr are hard links to one file, their keys differ but volume and number agree, so
    // only the one reached first is listed.
    const auto add = [&](const QFileInfo &info) {
        const QString path = QDir::toNativeSeparators(info.absoluteFilePath());
        const QString key = platform::fileNameKey(path);
        if (seen.contains(key))
            return;
        seen.insert(key);
        // Without a stamp or an identity the file is still added, with the path check alone to
        // guard against duplicates.
        if (const std::optional<platform::FileStamp> stamp = platform::stampFile(path); stamp && stamp->hasIdentity()) {
            const QPair<quint64, quint64> identity{stamp->volume, stamp->file};
            if (seenFiles.contains(identity))
                return;
            seenFiles.insert(identity);
        }
        out.files.push_back({path, info.size()});
    };
    for (const QString &path : paths) {
        if (platform::hasUndecodedBytes(path)) {
            out.errors.append(QStringLiteral("%1: the name is not valid text in this system's encoding")
                                  .arg(readable::escaped(platform::shownFileName(path))));
            continue;
        }
        const QFileInfo info(path);
        if (info.isFile()) {
            add(info);
        } else if (info.isDir()) {
            // Starts empty for each given path, so a folder given twice is walked twice. `seen`
            // and `seenFiles` span all paths and keep its files from being listed again.
            QSet<QString> visited;
            addFolder(info.absoluteFilePath(), recursive, wanted, visited, out, add);
        } else if (const QString kind = platform::nonFileKind(path); !kind.isEmpty()) {
            // Tells something that exists but can't be used, such as a FIFO, from a path where
            // nothing was found.
            out.errors.append(QStringLiteral("%1: %2, not a file or folder").arg(readable::escaped(path), kind));
        } else {
            out.errors.append(QStringLiteral("%1: no such file or folder").arg(readable::escaped(path)));
        }
    }
    return out;
}

} // namespace cli
