#include "files/temporaryfile.h"

#include "platform/fileaccess.h"
#include "platform/filename.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// Each write a few milliseconds of work, so that a stop is seen soon.
constexpr qint64 Piece = qint64(1) << 20;

} // namespace

TemporaryFile::TemporaryFile(const QString &target, Note note) : m_target(target), m_note(std::move(note))
{
    const QString dir = QFileInfo(target).absolutePath();
    // A short name: the target's may be as long as the folder allows.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".gromble-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        m_file.setFileName(QDir(dir).filePath(name));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = m_file.fileName();
            m_claim.emplace(m_path);
            if (m_note)
                m_note(m_path);
            return;
        }
        // Only a name taken already is worth another try.
        if (!QFileInfo::exists(m_file.fileName()))
            break;
    }
    m_error = m_file.errorString();
}

TemporaryFile::~TemporaryFile()
{
    m_file.close();
    if (!m_path.isEmpty()) {
        // Given an older file's read-only mode, it takes it back first
        // where that keeps it from being deleted (Windows).
        if (!platform::deleteFile(m_path)) {
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
            platform::deleteFile(m_path);
        }
        if (m_note)
            m_note({});
    }
}

bool TemporaryFile::write(QByteArrayView bytes, std::stop_token stop)
{
    while (!bytes.isEmpty()) {
        if (stop.stop_requested())
            return false;
        const qint64 written = m_file.write(bytes.data(), std::min<qint64>(bytes.size(), Piece));
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return m_file.flush();
}

bool TemporaryFile::replaceTarget(QString *error)
{
    m_file.close();
    // An older file's own mode bits go on with the new one. The "User"
    // flags say what this process may do with it (everything, as root), and
    // setPermissions() would hand them to the owner. A link that is replaced
    // has no mode bits of its own (those read through it are its file's,
    // which stays as it is): the new file keeps those of a new file.
    if (const QFileInfo target(m_target); target.isFile() && !target.isSymbolicLink()) {
        QFile::setPermissions(m_path, QFile::permissions(m_target)
                                          & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
    }
    m_claim.reset();
    if (!platform::replaceFile(m_path, m_target, error))
        return false;
    placed();
    return true;
}

bool TemporaryFile::placeAtTarget(QString *error)
{
    m_file.close();
    m_claim.reset();
    if (!platform::placeNewFile(m_path, m_target, error))
        return false;
    placed();
    return true;
}

void TemporaryFile::placed()
{
    m_path.clear();
    if (m_note)
        m_note({});
}

namespace files {

bool isTemporaryName(const QString &name)
{
    // By hand, as the folder is listed without name filters: a regular
    // expression matched on a worker thread (QDir's name filters are ones)
    // leaves that thread's state behind, and the Windows build's exit then
    // waits for ever.
    const QLatin1String prefix(".gromble-"), suffix(".tmp");
    constexpr qsizetype Digits = 16;
    if (name.size() != prefix.size() + Digits + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QStringView digits = QStringView(name).sliced(prefix.size(), Digits);
    return std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

int removeLeftovers(const QString &folder)
{
    // Hidden, as the leading dot makes them. Only what is named like one is
    // looked at any further.
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    int removed = 0;
    for (QDirIterator it(folder, everything); it.hasNext();) {
        it.next();
        if (isTemporaryName(it.fileName())
            && platform::removeAbandoned(QDir::toNativeSeparators(it.filePath()), LeftoverAge))
            ++removed;
    }
    return removed;
}

int LeftoverSweep::sweep(const QString &folder)
{
    const QString key = platform::fileNameKey(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_swept.contains(key))
            return 0;
        m_swept.insert(key);
    }
    return removeLeftovers(folder);
}

QString leftoversNote(int removed, const QString &where)
{
    if (removed <= 0)
        return {};
    return (removed == 1 ? QStringLiteral("removed 1 leftover temporary file of a stopped run")
                         : QStringLiteral("removed %1 leftover temporary files of a stopped run").arg(removed))
           + where;
}

QString writtenPath(const QString &path)
{
    // As an editor saving through a link: the link stays, its file changes.
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

bool writeWhole(const QString &target, QByteArrayView bytes, QString *error, std::stop_token stop)
{
    TemporaryFile temporary(writtenPath(target));
    if (!temporary.isOpen()) {
        *error = temporary.error();
        return false;
    }
    if (!temporary.write(bytes, stop)) {
        *error = stop.stop_requested() ? QStringLiteral("the program was stopped") : temporary.file().errorString();
        return false;
    }
    return temporary.replaceTarget(error);
}

bool copyWhole(const QString &from, const QString &to, QString *error, std::stop_token stop,
               const std::function<QString()> &check)
{
    QFile source(from);
    if (QString kind, why; !platform::openRegularFile(source, &kind, &why)) {
        *error = kind.isEmpty() ? why : QStringLiteral("%1 is %2, not a file").arg(QFileInfo(from).fileName(), kind);
        return false;
    }
    TemporaryFile temporary(writtenPath(to));
    if (!temporary.isOpen()) {
        *error = temporary.error();
        return false;
    }
    QByteArray block(Piece, Qt::Uninitialized);
    for (;;) {
        if (stop.stop_requested()) {
            *error = QStringLiteral("the program was stopped");
            return false;
        }
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0) {
            *error = source.errorString();
            return false;
        }
        if (read == 0)
            break;
        if (!temporary.write(QByteArrayView(block.constData(), read))) {
            *error = temporary.file().errorString();
            return false;
        }
    }
    if (check) {
        if (const QString why = check(); !why.isEmpty()) {
            *error = why;
            return false;
        }
    }
    return temporary.replaceTarget(error);
}

} // namespace files
