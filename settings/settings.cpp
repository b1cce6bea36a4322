/*
 * Reads the program's settings as text, turns them into typed values on request, and works out
 * where the settings file and the game folder are. readFile fills a FileValues with raw strings,
 * whose accessors parse them anew at each call, so a bad value becomes a default there while
 * unknownValue can still quote it. The path functions pass an empty string along to mean "none",
 * and the next step relies on that to try another place. Nothing is remembered between calls.
 */
#include "settings/settings.h"

#include "gamedir/gamedir.h"
#include "platform/filename.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/regularfile.h"
#include "text/readable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace settings {
namespace {

// Returns -1 for a character that is no digit and also for a digit too large for the base: 'a'
// counts as 10, which passes in base 16 but not in base 10.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= '0' && u <= '9')
        d = u - '0';
    else if (u >= 'a' && u <= 'f')
        d = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        d = u - 'A' + 10;
    return d < base ? d : -1;
}

QString withClosingSeparator(QString dir)
{
    const QChar sep = QDir::separator();
    // Converted before the test, so that on Windows a path ending in a forward slash doesn't get a
    // second separator.
    dir = QDir::toNativeSeparators(dir);
    if (!dir.endsWith(sep))
        dir += sep;
    return dir;
}

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback under the home directory.
[[maybe_unused]] QString xdgDir(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::home().filePath(fallback);
}

} // namespace

// Accepts leading spaces, one sign, a $ or 0x prefix and then digits up to the very end. Anything
// else, even a trailing space, gives nullopt, which callers replace with their own default.
std::optional<int> parseInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Without this, an empty text, a lone sign or a bare prefix would skip the loop and come out
    // as 0.
    if (i == text.size())
        return std::nullopt;
    // Decimal goes up to 2^31 (for the negative end), hexadecimal to 2^32 - 1.
    const qint64 limit = base == 16 ? 0xFFFFFFFFLL : 0x80000000LL;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0)
            return std::nullopt;
        magnitude = magnitude * base + d;
        // Checked after each digit, so magnitude is at most 2^32 - 1 before the next
        // multiplication and a long row of digits can't overflow 64 bits.
        if (magnitude > limit)
            return std::nullopt;
    }
    // Hexadecimal is a 32-bit pattern: $FFFFFFFF is -1 and -$FFFFFFFF is 1. The negation is done
    // in 64 bits because the opposite of -2^31 doesn't fit in 32.
    if (base == 16) {
        const auto bits = qint32(quint32(magnitude));
        return negative ? int(-qint64(bits)) : int(bits);
    }
    // 2147483648 got past the loop's limit for the sake of -2147483648; without the minus sign it
    // is out of range.
    if (!negative && magnitude > 0x7FFFFFFFLL)
        return std::nullopt;
    return int(negative ? -magnitude : magnitude);
}

int clampMaxThreads(int value)
{
    return std::clamp(value, MinThreads, MaxThreads);
}

FileValues readFile(const QString &settingsFile)
{
    QFile file(settingsFile);
    // A failed open ends the reading only if whatItIs was filled in. Otherwise the keys are still
    // asked for, with an empty string as the default.
    if (QString whatItIs; !platform::openRegularFile(file, &whatItIs) && !whatItIs.isEmpty()) {
        FileValues none;
        none.problem = QStringLiteral("the settings file %1 is %2, not a file; it is not read")
                           .arg(readable::escaped(QDir::toNativeSeparators(settingsFile)), whatItIs);
        return none;
    }
    // The open served only to check what the path is; the values are read by path below.
    file.close();
    const auto read = [&](const QString &key) { return platform::readProfileString(settingsFile, Section, key, {}); };
    FileValues values;
    values.utDir = read(UTDirKey);
    values.maxThreads = read(MaxThreadsKey);
    values.skipUpToDate = read(SkipUpToDateKey);
    values.redirectDir = read(RedirectDirKey);
    values.compressor = read(CompressorKey);
    values.newFormat = read(NewFormatKey);
    values.checkVersion = read(CheckVersionKey);
    return values;
}

int FileValues::threads() const
{
    return clampMaxThreads(parseInteger(maxThreads).value_or(DefaultMaxThreads));
}

bool FileValues::skipsUpToDate() const
{
    return parseInteger(skipUpToDate).value_or(0) != 0;
}

// The default is 1, unlike skipsUpToDate: a missing or unreadable value leaves the check on, and
// only a number equal to zero turns it off.
bool FileValues::checksVersion() const
{
    return parseInteger(checkVersion).value_or(1) != 0;
}

uz::Signature FileValues::signature() const
{
    return parseInteger(newFormat).value_or(0) != 0 ? uz::Signature::S5678 : uz::Signature::S1234;
}

// Tells a written choice from the default: "0" and an empty value both give S1234, but only "0"
// was asked for.
bool FileValues::asksSignature() const
{
    return parseInteger(newFormat).has_value();
}

// Empty when there is nothing to report. The texts saying what happens instead must agree with the
// defaults in threads, skipsUpToDate, checksVersion and signature.
QString FileValues::unknownValue(const QString &key) const
{
    const auto unknown = [&key](const QString &value, const QString &known, const QString &instead) {
        // One arg call with all four texts, so a %1 inside the user's value is not itself
        // replaced.
        return QStringLiteral("%1=%2 is not %3; %4").arg(key, readable::escaped(value), known, instead);
    };
    // Read as a number, a value that is none goes by the default.
    const auto number = [&](const QString &value, const QString &instead) {
        if (value.trimmed().isEmpty() || parseInteger(value))
            return QString();
        return unknown(value, QStringLiteral("a number"), instead);
    };
    if (key == MaxThreadsKey)
        return number(maxThreads, QStringLiteral("using %1").arg(DefaultMaxThreads));
    if (key == SkipUpToDateKey)
        return number(skipUpToDate, QStringLiteral("not skipping up-to-date files"));
    if (key == CheckVersionKey)
        return number(checkVersion, QStringLiteral("checking for new versions"));
    if (key == NewFormatKey)
        return number(newFormat, QStringLiteral("writing signature 1234"));
    if (key == CompressorKey && !compressor.trimmed().isEmpty() && !isKnownCompressor(compressor))
        return unknown(compressor, QStringLiteral("game or builtin"), QStringLiteral("using the game's compressor"));
    return {};
}

bool isBuiltinCompressor(QStringView value)
{
    return value.trimmed().compare(BuiltinCompressor, Qt::CaseInsensitive) == 0;
}

bool isKnownCompressor(QStringView value)
{
    return isBuiltinCompressor(value) || value.trimmed().compare(GameCompressor, Qt::CaseInsensitive) == 0;
}

// For example, "C:\UT\System\Setup.exe" in quotes loses them, is cut after the last backslash to
// C:\UT\System\, and ends as C:\UT\.
QString utDirFromUninstallString(const QString &command)
{
    // A quoted program path ends at its closing quote; what follows is arguments.
    QString program = command;
    if (program.startsWith(QLatin1Char('"'))) {
        const qsizetype close = program.indexOf(QLatin1Char('"'), 1);
        // With no closing quote, -1 makes mid take all the rest.
        program = program.mid(1, close < 0 ? -1 : close - 1);
    }
    // The colon covers a path without a backslash: C:setup.exe gives C:, and the backslash is
    // added below.
    const qsizetype last = std::max(program.lastIndexOf(QLatin1Char('\\')),
                                    program.lastIndexOf(QLatin1Char(':')));
    if (last < 0)
        return {};
    QString dir = program.left(last + 1);
    if (dir.endsWith(QLatin1String("\\system\\"), Qt::CaseInsensitive))
        dir.chop(int(qstrlen("system\\")));
    if (!dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('\\');
    return dir;
}

QString utDirFromFolder(const QString &folder)
{
    // Must stay empty: a lone backslash would look like a found folder to discoverUtDir.
    if (folder.isEmpty())
        return {};
    return folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('\\');
}

QString settingsPath(const QString &programDir)
{
    return withClosingSeparator(programDir) + FileName;
}

bool isSystemProgramFolder(const QString &dir)
{
    // Resolves symbolic links, so a link into a system folder is recognised. It is empty for a
    // path that doesn't exist, which is then compared as cleaned text.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QDir::fromNativeSeparators(dir)) : canonical;
#ifdef Q_OS_WIN
    const QStringList roots{qEnvironmentVariable("ProgramFiles"), qEnvironmentVariable("ProgramFiles(x86)"),
                            qEnvironmentVariable("ProgramW6432")};
#else
    const QStringList roots{QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin")};
#endif
    const Qt::CaseSensitivity cs = platform::FileNameCase;
    for (const QString &root : roots) {
        // An unset variable gives an empty root, whose prefix "/" would match any path starting
        // with a slash.
        if (root.isEmpty())
            continue;
        const QString r = QDir::cleanPath(QDir::fromNativeSeparators(root));
        // The added slash keeps /usrlocal from passing as part of /usr.
        if (path.compare(r, cs) == 0 || path.startsWith(r + QLatin1Char('/'), cs))
            return true;
    }
    return false;
}

QString chooseSettingsFile(const QString &programDir, const QString &userConfigDir)
{
    const QString beside = settingsPath(programDir);
    // Only a file counts as settings already there: a FIFO, a folder or a
    // device of that name holds none (and is only looked at, never opened).
    if (QFileInfo(beside).isFile() || userConfigDir.isEmpty())
        return beside;
    // Comes before the probe, so a process that may write to a system folder still uses the user's
    // own.
    if (isSystemProgramFolder(programDir))
        return settingsPath(userConfigDir);
    // Permission bits don't tell (Windows keeps its rights elsewhere, a
    // read-only mount or an administrator's folder): try.
    QTemporaryFile probe(QDir(programDir).filePath(FileName + QStringLiteral(".XXXXXX")));
    // The probe file is removed when the object goes out of scope.
    if (probe.open())
        return beside;
    return settingsPath(userConfigDir);
}

QString userConfigDir()
{
#ifdef Q_OS_WIN
    const QString appData = qEnvironmentVariable("APPDATA");
    return appData.isEmpty() ? QString() : QDir(appData).filePath(QStringLiteral("Gromble"));
#else
    return QDir(xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config"))).filePath(QStringLiteral("Gromble"));
#endif
}

QString dataHome()
{
#ifdef Q_OS_WIN
    return {};
#else
    return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
#endif
}

// Tries the uninstall command, then the installed folder, then the data home, stopping at the
// first non-empty result. The registry may be null, and an empty return means nothing was found.
QString discoverUtDir(const platform::Registry *registry, const QString &dataHome)
{
    QString dir;
    if (registry) {
        if (const auto command = registry->machineString(UninstallKey, UninstallValue))
            dir = utDirFromUninstallString(*command);
        // Newer installers write no uninstall entry of that name, only the folder.
        if (dir.isEmpty()) {
            if (const auto folder = registry->machineString(InstalledAppsKey, InstalledAppsValue))
                dir = utDirFromFolder(*folder);
        }
    }
    // On Linux the community installer puts the game in the user's data home.
    if (dir.isEmpty() && !dataHome.isEmpty()) {
        const QString home = QDir(dataHome).filePath(DefaultGameFolder);
        // Unlike the registry's answers, which are taken as written, this guessed folder counts
        // only if a compressor is found in it.
        if (gamedir::findCompressor(home).found())
            dir = QDir::toNativeSeparators(home) + QDir::separator();
    }
    return dir;
}

QString firstListing(const QString &utdir, const QString &programDir)
{
    const QString dir = utdir.isEmpty() ? withClosingSeparator(programDir) : utdir;
#ifdef Q_OS_WIN
    return dir.toLower();
#else
    return dir;
#endif
}

} // namespace settings
