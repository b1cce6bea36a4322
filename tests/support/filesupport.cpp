#include "support/filesupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace testsupport {

namespace {

// A file name as Qt Test shows a string: quoted, and anything beyond ASCII
// as \uXXXX, so that a name the console can't show still reads exactly.
QString shown(const QString &path)
{
    const std::unique_ptr<char[]> text(QTest::toPrettyUnicode(path));
    return QString::fromLatin1(text.get());
}

// Under Wine a Windows file name becomes a Unix one in the character set of
// the Unix locale, which Wine tells its programs in WINEUNIXCP unless it is
// UTF-8: under plain "C" (code page 20127, ASCII) no name beyond ASCII can
// be made, and the system's reason ("File not found") doesn't say so.
QString wineHint(const QString &path)
{
    const QString unixCodePage = qEnvironmentVariable("WINEUNIXCP");
    const bool ascii = std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (unixCodePage.isEmpty() || unixCodePage == QLatin1String("65001") || ascii)
        return {};
    return QStringLiteral(" (Wine makes Unix file names in code page %1, that of its Unix locale, which "
                          "may lack letters of this name: run it under a UTF-8 locale, such as C.UTF-8)")
        .arg(unixCodePage);
}

bool failed(QString *why, const QString &what, const QString &path, const QString &reason)
{
    if (why)
        *why = QStringLiteral("%1 %2: %3%4").arg(what, shown(path), reason, wineHint(path));
    return false;
}

} // namespace

bool makePath(const QString &path, QString *why)
{
    // One folder at a time from the first that is missing, so that a failure
    // names its folder and the reason the system gave for it (QDir::mkpath
    // gives none, and the system's last word after it may be about a folder
    // above that exists).
    QStringList missing;
    for (QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo(p).isDir();
         p = QFileInfo(p).path()) {
        if (QFileInfo::exists(p))
            return failed(why, QStringLiteral("can't make the folder"), p,
                          QStringLiteral("a file is in the way"));
        missing.prepend(p);
        if (QFileInfo(p).path() == p)
            break; // a drive or root that isn't there
    }
    for (const QString &p : std::as_const(missing)) {
        if (QDir().mkdir(p))
            continue;
        const QString reason = qt_error_string(-1);
        if (!QFileInfo(p).isDir()) // not made meanwhile by someone else
            return failed(why, QStringLiteral("can't make the folder"), p, reason);
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *why)
{
    if (!makePath(QFileInfo(path).absolutePath(), why))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return failed(why, QStringLiteral("can't write"), path, f.errorString());
    if (f.write(bytes) != bytes.size())
        return failed(why, QStringLiteral("can't write all of"), path, f.errorString());
    return true;
}

bool writeSparseFile(const QString &path, const QByteArray &bytes, qint64 size, QString *why)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    Q_UNUSED(bytes);
    Q_UNUSED(size);
    if (why)
        *why = QStringLiteral("a file on Windows holds no hole unless it is asked to");
    return false;
#else
    if (!writeFile(path, bytes, why))
        return false;
    // Resizing leaves a hole where the file system keeps them; one that
    // doesn't stores the zeros, which a test of gigabytes must not wait for:
    // its blocks tell, after a first small step.
    QFile f(path);
    struct stat info;
    const qint64 probe = std::min<qint64>(size, bytes.size() + (qint64(64) << 20));
    if (!f.resize(probe) || ::stat(QFile::encodeName(path).constData(), &info) != 0
        || qint64(info.st_blocks) * 512 > bytes.size() + (qint64(1) << 20) || !f.resize(size)) {
        QFile::remove(path);
        if (why)
            *why = QStringLiteral("the file system of %1 keeps no holes in files").arg(shown(path));
        return false;
    }
    return true;
#endif
}

QByteArray utf16WithMark(const QString &text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace testsupport
