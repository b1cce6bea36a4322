#include "decompress/decompression.h"

#include "files/temporaryfile.h"
#include "files/uzfile.h"
#include "platform/fileaccess.h"
#include "platform/filename.h"
#include "platform/regularfile.h"
#include "text/readable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <new>
#include <optional>

namespace decompression {

namespace {

using Kind = Result::Kind;

// Reading goes a piece at a time, each a few milliseconds of work, so that
// a stop is seen soon.
constexpr qint64 Piece = qint64(1) << 20;

#ifdef Q_OS_WIN
// Names Windows gives to devices, with any extension.
bool isDeviceName(const QString &name)
{
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
           && base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}
#endif

// A .uz opened to be read a piece at a time as it is decoded. Refused:
// what is no regular file, and one larger than a .uz of a package of
// `maxSize` bytes can be. One that changes while it is read is refused
// after the decode (changed()).
struct UzFile
{
    explicit UzFile(const QString &path)
        : path(path)
        , file(path)
    {
    }
    bool changed() const { return platform::stampFile(path) != stamp; }

    QString path;
    QFile file;
    std::optional<platform::FileStamp> stamp; // when it was opened
    uz::Failure failure;
};

void openUz(UzFile &uz, qsizetype maxSize)
{
    if (QString kind, why; !platform::openRegularFile(uz.file, &kind, &why)) {
        uz.failure = {uz::Failure::Io, kind.isEmpty() ? QStringLiteral("cannot read the .uz: %1").arg(why)
                                                      : QStringLiteral("the .uz is %1, not a file").arg(kind)};
        return;
    }
    uz.stamp = platform::stampFile(uz.path);
    const qint64 size = uz.file.size();
    if (size > uz::maxFileSize(maxSize)) {
        uz.failure = {uz::Failure::TooLarge,
                      QStringLiteral("too large: %1 bytes, more than a .uz of a package of up to %2 bytes takes")
                          .arg(size)
                          .arg(maxSize)};
    }
}

// Where the package of a .uz goes: its name and its folder, as the options
// say (the folder not yet looked at), or why it has none.
struct PackagePlace
{
    QString name;
    QString folder;
    QString reason; // set when there is no place
};

PackagePlace placeOf(const QString &uzPath, const Options &options)
{
    PackagePlace place;
    if (platform::hasUndecodedBytes(uzPath)) {
        place.reason = QStringLiteral("the name is not valid text in this system's encoding");
        return place;
    }
    place.name = packageNameOf(QFileInfo(uzPath).fileName(), &place.reason);
    if (place.name.isEmpty())
        return place;
    switch (options.target.place) {
    case Target::Place::BesideUz:
        place.folder = QFileInfo(uzPath).absolutePath();
        break;
    case Target::Place::Folder:
        place.folder = options.target.folder;
        break;
    case Target::Place::GameFolder:
        place.folder = gameFolderOf(options.target.gameDir, place.name, &place.reason);
        break;
    }
    return place;
}

// Where the symbolic link at `path` leads when nothing is there (through
// every link), in the system's own spelling; empty for anything else.
QString linkToNowhere(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() && !info.exists() ? QDir::toNativeSeparators(info.symLinkTarget()) : QString();
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 when it can't.
qint64 readUpTo(QFile &file, char *into, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const qint64 read = file.read(into + got, size - got);
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

enum class Comparison { Same, Different, Unreadable, Stopped };

// The package written into `written` against the file at `target`, byte for
// byte, a piece of each at a time; `why` says what couldn't be read.
Comparison compareFiles(const QString &written, const QString &target, std::stop_token stop, QString *why)
{
    QFile ours(written);
    if (!ours.open(QIODevice::ReadOnly)) {
        *why = ours.errorString();
        return Comparison::Unreadable;
    }
    QFile theirs(target);
    if (QString kind; !platform::openRegularFile(theirs, &kind, why)) {
        if (!kind.isEmpty())
            *why = QStringLiteral("%1 is there, not a file").arg(kind);
        return Comparison::Unreadable;
    }
    if (ours.size() != theirs.size())
        return Comparison::Different;
    QByteArray ourPiece(Piece, Qt::Uninitialized);
    QByteArray theirPiece(Piece, Qt::Uninitialized);
    for (;;) {
        if (stop.stop_requested())
            return Comparison::Stopped;
        const qint64 got = readUpTo(ours, ourPiece.data(), Piece);
        const qint64 theirsGot = readUpTo(theirs, theirPiece.data(), Piece);
        if (got < 0 || theirsGot < 0) {
            *why = got < 0 ? ours.errorString() : theirs.errorString();
            return Comparison::Unreadable;
        }
        if (got != theirsGot || QByteArrayView(ourPiece).first(got) != QByteArrayView(theirPiece).first(got))
            return Comparison::Different;
        if (got == 0)
            return Comparison::Same;
    }
}

// Where a package goes as it is decoded, a piece at a time. A file already
// there is compared with it as it comes, and nothing is written while they
// agree; from the first byte that differs (with `force`) the package goes
// into a temporary file beside it, the bytes before that copied from the
// file there, which holds them too. With nothing there it all goes into the
// temporary file.
class PackageOutput
{
public:
    PackageOutput(const QString &target, const Options &options, std::stop_token stop)
        : m_target(target)
        , m_force(options.force)
        , m_note(options.temporaryNote)
        , m_progress(options.progress)
        , m_stop(stop)
    {
    }

    // Before the first piece: false, with `why`, when what is there can't
    // be compared (not a file, unreadable, a link to nowhere). With `force`
    // a link to nowhere is as good as nothing: the package takes its place.
    bool open(QString *why)
    {
        const QFileInfo there(m_target);
        if (!there.exists() && (!there.isSymLink() || m_force)) {
            beginWriting();
            return true;
        }
        if (const QString link = linkToNowhere(m_target); !link.isEmpty()) {
            *why = QStringLiteral("a link to nowhere (%1) is there").arg(link);
            return false;
        }
        m_existing.setFileName(m_target);
        if (QString kind; !platform::openRegularFile(m_existing, &kind, why)) {
            if (!kind.isEmpty())
                *why = QStringLiteral("%1 is there, not a file").arg(kind);
            return false;
        }
        m_stamp = platform::stampFile(m_target);
        m_existed = true;
        m_matching = true;
        return true;
    }

    // Once compared (and copied from): lets the file there go, so that it
    // can be replaced (Windows renames nothing over a file held open); false
    // when it changed meanwhile, and what was found of it no longer holds.
    bool closeExisting()
    {
        if (!m_existed)
            return true;
        m_existing.close();
        return platform::stampFile(m_target) == m_stamp;
    }

    // The next piece of the package; false once told to stop.
    bool take(QByteArrayView piece)
    {
        if (m_stop.stop_requested())
            return false;
        m_taken += piece.size();
        if (m_progress && m_taken - std::max<qint64>(m_told, 0) >= ProgressStep) {
            m_told = m_taken;
            m_progress(m_taken);
        }
        if (m_matching) {
            if (matches(piece)) {
                m_matched += piece.size();
                return true;
            }
            m_matching = false;
            if (!m_force)
                return true; // refused at the end: nothing to write
            beginWriting();
        }
        if (m_temporary && m_writeError.isEmpty() && !m_temporary->write(piece, m_stop) && !m_stop.stop_requested())
            m_writeError = m_temporary->file().errorString();
        return !m_stop.stop_requested();
    }

    // After the last piece: whether the file there holds the package's very
    // bytes, no more.
    bool finishComparing()
    {
        if (m_progress && m_taken != m_told) {
            m_told = m_taken;
            m_progress(m_taken);
        }
        if (m_matching && m_readError.isEmpty()) {
            char more = 0;
            if (m_existing.read(&more, 1) == 0)
                return true;
            m_matching = false;
            if (m_force)
                beginWriting();
        }
        return false;
    }

    bool existed() const { return m_existed; }
    // Empty unless the file there couldn't be read to the end.
    QString readError() const { return m_readError; }
    // Empty unless the package couldn't be written.
    QString writeError() const { return m_writeError; }
    TemporaryFile *temporary() { return m_temporary ? &*m_temporary : nullptr; }

private:
    bool matches(QByteArrayView piece)
    {
        if (!m_readError.isEmpty())
            return false;
        m_scratch.resize(piece.size());
        qint64 got = 0;
        while (got < piece.size()) {
            const qint64 read = m_existing.read(m_scratch.data() + got, piece.size() - got);
            if (read < 0)
                m_readError = m_existing.errorString();
            if (read <= 0)
                return false;
            got += read;
        }
        return QByteArrayView(m_scratch) == piece;
    }

    void beginWriting()
    {
        m_temporary.emplace(m_target, m_note);
        if (!m_temporary->isOpen()) {
            m_writeError = m_temporary->error();
            return;
        }
        // What agreed so far is the file's own first bytes.
        if (m_matched > 0 && !m_existing.seek(0)) {
            m_readError = m_existing.errorString();
            return;
        }
        if (m_matched > 0) {
            for (qint64 copied = 0; copied < m_matched && m_writeError.isEmpty();) {
                m_scratch.resize(std::min(Piece, m_matched - copied));
                if (m_existing.read(m_scratch.data(), m_scratch.size()) != m_scratch.size()) {
                    m_readError = m_existing.errorString();
                    return;
                }
                if (!m_temporary->write(m_scratch, m_stop) && !m_stop.stop_requested())
                    m_writeError = m_temporary->file().errorString();
                copied += m_scratch.size();
            }
        }
    }

    QString m_target;
    bool m_force;
    TemporaryFile::Note m_note;
    std::function<void(qint64)> m_progress;
    // A megabyte apart at least, a piece's size: a few a second on a fast disk.
    static constexpr qint64 ProgressStep = qint64(1) << 20;
    qint64 m_taken = 0;
    qint64 m_told = -1; // what m_progress was last told
    std::stop_token m_stop;
    QFile m_existing;
    std::optional<platform::FileStamp> m_stamp; // of the file there, when it was opened
    bool m_existed = false;
    bool m_matching = false; // the file there agrees with every piece so far
    qint64 m_matched = 0;
    QByteArray m_scratch;
    std::optional<TemporaryFile> m_temporary;
    QString m_readError;
    QString m_writeError;
};

Result failed(Result result, const QString &reason)
{
    result.kind = Kind::Failed;
    result.reason = reason;
    return result;
}

Result cancelled(Result result)
{
    result.kind = Kind::Cancelled;
    result.reason.clear();
    return result;
}

// What stands at `target` now, where nothing stood when the package in
// `written` was begun: the same package is as good as this one.
Result placedMeanwhile(Result result, const QString &written, const QString &target, std::stop_token stop)
{
    const QString packageName = QFileInfo(target).fileName();
    if (const QString link = linkToNowhere(target); !link.isEmpty())
        return failed(result, QStringLiteral("a link to nowhere (%1) is there").arg(link));
    QString why;
    switch (compareFiles(written, target, stop, &why)) {
    case Comparison::Same:
        result.kind = Kind::AlreadyThere;
        return result;
    case Comparison::Different:
        break;
    case Comparison::Unreadable:
        return failed(result, QStringLiteral("cannot compare with the %1 there: %2").arg(packageName, why));
    case Comparison::Stopped:
        return cancelled(result);
    }
    return failed(result, QStringLiteral("a different %1 is there already").arg(packageName));
}

Result decompressUz(const QString &uzPath, const Options &options, std::stop_token stop)
{
    Result result;
    result.uzPath = uzPath;
    const PackagePlace place = placeOf(uzPath, options);
    if (!place.reason.isEmpty())
        return failed(result, place.reason);
    const QString &packageName = place.name;
    const QString &folder = place.folder;
    QString why;
    result.packagePath = QDir::toNativeSeparators(QDir(folder).filePath(packageName));
    if (!QFileInfo(folder).isDir())
        return failed(result, QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
    // Not replaced unless forced: someone may mean to put its file back.
    if (const QString link = linkToNowhere(QDir(folder).filePath(packageName)); !link.isEmpty() && !options.force)
        return failed(result, QStringLiteral("a link to nowhere (%1) is there").arg(link));

    UzFile file(uzPath);
    openUz(file, options.maxPackageSize);
    if (stop.stop_requested())
        return cancelled(result);
    if (file.failure.failed())
        return failed(result, file.failure.message);
    result.uzSize = file.file.size();

    const QString target = QDir(folder).filePath(packageName);
    PackageOutput output(target, options, stop);
    if (!output.open(&why))
        return failed(result, QStringLiteral("cannot compare with the %1 there: %2").arg(packageName, why));
    uzfile::FileSource source(file.file);
    const uz::Content content = uz::decodeInPieces(
        source, [&](QByteArrayView piece) { return output.take(piece); }, options.maxPackageSize, stop);
    if (stop.stop_requested())
        return cancelled(result);
    if (file.changed())
        return failed(result, QStringLiteral("the .uz changed while it was read"));
    switch (content.failure.kind) {
    case uz::Failure::None:
        break;
    case uz::Failure::Stopped:
        return cancelled(result);
    case uz::Failure::TooLarge:
        return failed(result, QStringLiteral("too large: the package would be larger than %1 bytes")
                                  .arg(options.maxPackageSize));
    case uz::Failure::NotUz:
    case uz::Failure::Io:
        return failed(result, content.failure.message);
    case uz::Failure::Damaged:
        return failed(result, QStringLiteral("the .uz is damaged or cut short: %1").arg(content.failure.message));
    }
    result.packageSize = content.packageSize;
    if (!uzfile::storesNameOf(content.storedName, packageName))
        result.storedName = content.storedName;

    const bool same = output.finishComparing();
    if (stop.stop_requested())
        return cancelled(result);
    if (!output.readError().isEmpty())
        return failed(result, QStringLiteral("cannot compare with the %1 there: %2").arg(packageName, output.readError()));
    if (!output.closeExisting())
        return failed(result, QStringLiteral("the %1 there changed while it was compared").arg(packageName));
    if (same) {
        result.kind = Kind::AlreadyThere;
        return result;
    }
    if (output.existed() && !options.force)
        return failed(result, QStringLiteral("a different %1 is there already").arg(packageName));
    if (!output.writeError().isEmpty())
        return failed(result, QStringLiteral("cannot write %1: %2").arg(packageName, output.writeError()));
    TemporaryFile &temporary = *output.temporary();
    if (!temporary.file().flush())
        return failed(result, QStringLiteral("cannot write %1: %2").arg(packageName, temporary.file().errorString()));
    // A replaced file's own mode bits go on with the new one.
    const bool placed = options.force ? temporary.replaceTarget(&why) : temporary.placeAtTarget(&why);
    if (!placed) {
        // Nothing was there when this began: another program put it there
        // since, another decompression of this very .uz most likely.
        if (!options.force && (QFileInfo::exists(target) || QFileInfo(target).isSymLink()))
            return placedMeanwhile(result, temporary.path(), target, stop);
        return failed(result, QStringLiteral("cannot put %1 in place: %2").arg(packageName, why));
    }
    result.kind = Kind::Decompressed;
    return result;
}

} // namespace

QString packageNameOf(const QString &uzFileName, QString *reason)
{
    const auto refuse = [&](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QLatin1String suffix(".uz");
    if (!uzFileName.endsWith(suffix, Qt::CaseInsensitive))
        return refuse(QStringLiteral("the name does not end in .uz"));
    const QString name = uzFileName.chopped(suffix.size());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return refuse(QStringLiteral("the name leaves no package name before .uz"));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return refuse(QStringLiteral("the name would leave the folder"));
    if (platform::hasUndecodedBytes(name))
        return refuse(QStringLiteral("the name is not valid text in this system's encoding"));
#ifdef Q_OS_WIN
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"|?*").contains(c))
            return refuse(QStringLiteral("Windows can't hold a name with the character \"%1\"").arg(readable::escaped(c)));
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return refuse(QStringLiteral("Windows can't hold a name that ends in a dot or a blank"));
    if (isDeviceName(name))
        return refuse(QStringLiteral("%1 is the name of a device on Windows").arg(name));
#endif
    return name;
}

QString gameFolderName(const QString &packageName)
{
    static const std::pair<QLatin1String, QLatin1String> kinds[] = {
        {QLatin1String(".unr"), QLatin1String("Maps")},     {QLatin1String(".umx"), QLatin1String("Music")},
        {QLatin1String(".uax"), QLatin1String("Sounds")},   {QLatin1String(".utx"), QLatin1String("Textures")},
        {QLatin1String(".u"), QLatin1String("System")},
    };
    for (const auto &[extension, folder] : kinds) {
        if (packageName.size() > extension.size() && packageName.endsWith(extension, Qt::CaseInsensitive))
            return folder;
    }
    return {};
}

QString gameFolderOf(const QString &gameDir, const QString &packageName, QString *reason)
{
    const auto refuse = [&](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QString kind = gameFolderName(packageName);
    if (kind.isEmpty())
        return refuse(QStringLiteral("not a kind of package the game has a folder for "
                                     "(.unr .umx .uax .utx .u)"));
    // As the disk spells it: a game unpacked on Linux may say "maps", and
    // Windows would take "Maps" for it and show that.
    const QDir game(gameDir);
    QString found;
    for (const QString &folder : game.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (folder == kind)
            return game.filePath(folder);
        if (found.isEmpty() && folder.compare(kind, Qt::CaseInsensitive) == 0)
            found = folder;
    }
    if (!found.isEmpty())
        return game.filePath(found);
    return refuse(QStringLiteral("the game directory %1 has no %2 folder").arg(QDir::toNativeSeparators(gameDir), kind));
}

Result decompress(const QString &uzPath, const Options &options, std::stop_token stop)
{
    // A package takes about its own size again while it is decoded:
    // without that much memory the file fails, and the rest goes on.
    try {
        return decompressUz(uzPath, options, stop);
    } catch (const std::bad_alloc &) {
        Result result;
        result.uzPath = uzPath;
        return failed(result, QStringLiteral("not enough memory to decompress it"));
    }
}

std::vector<qsizetype> earlierWithSameTarget(const QStringList &uzPaths, const Options &options)
{
    std::vector<qsizetype> earlier(size_t(uzPaths.size()), -1);
    QHash<QString, bool> ignoresCase;  // by folder
    QHash<QString, qsizetype> firstOf; // by where the package goes
    for (qsizetype i = 0; i < uzPaths.size(); ++i) {
        const PackagePlace place = placeOf(uzPaths[i], options);
        // One folder by two paths (a link to it, "..") is one folder; a
        // missing one is refused on its own.
        const QString folder = place.reason.isEmpty() ? QFileInfo(place.folder).canonicalFilePath() : QString();
        if (folder.isEmpty())
            continue;
        auto folds = ignoresCase.constFind(folder);
        if (folds == ignoresCase.cend())
            folds = ignoresCase.insert(folder, platform::folderIgnoresCase(folder));
        const QString key = platform::fileNameKey(folder) + QLatin1Char('/')
                            + (*folds ? place.name.toCaseFolded() : place.name);
        if (const auto first = firstOf.constFind(key); first != firstOf.cend())
            earlier[size_t(i)] = *first;
        else
            firstOf.insert(key, i);
    }
    return earlier;
}

Result refusedForSameTarget(const QString &uzPath, const QString &firstUzPath, bool firstWrote, const Options &options)
{
    Result result;
    result.uzPath = uzPath;
    const PackagePlace place = placeOf(uzPath, options);
    result.packagePath = QDir::toNativeSeparators(QDir(place.folder).filePath(place.name));
    const QString firstName = placeOf(firstUzPath, options).name;
    const QString first = QDir::toNativeSeparators(firstUzPath);
    QString which;
    if (place.name == firstName) {
        which = firstWrote ? QStringLiteral("which %1 of this run wrote").arg(first)
                           : QStringLiteral("as %1 does before it in this run").arg(first);
    } else {
        which = QStringLiteral("which this folder takes for the %1 that %2").arg(firstName, first)
                + (firstWrote ? QStringLiteral(" of this run wrote") : QStringLiteral(" gives before it in this run"));
    }
    result.reason = QStringLiteral("%1 gives %2, %3").arg(QFileInfo(uzPath).fileName(), place.name, which);
    return result;
}

QString folderToOffer(const QString &gameDir, const QString &firstUzPath)
{
    const QFileInfo uz(firstUzPath);
    // No game directory is no folder: an empty path would be the working
    // directory's.
    if (!gameDir.isEmpty()) {
        const QString gameFolder = gameFolderOf(gameDir, packageNameOf(uz.fileName()));
        if (!gameFolder.isEmpty())
            return gameFolder;
    }
    return uz.absolutePath();
}

} // namespace decompression
