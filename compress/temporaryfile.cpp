#include "compress/temporaryfile.h"

#include "platform/fileaccess.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// Each write a few milliseconds of work, so that a stop is seen soon.
constexpr qint64 Piece = qint64(1) << 20;

} // namespace

TemporaryFile::TemporaryFile(const QString &target, Note note) : m_note(std::move(note))
{
    const QString dir = QFileInfo(target).absolutePath();
    // A short name: the target's may be as long as the folder allows.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".gromble-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        m_file.setFileName(QDir(dir).filePath(name));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = m_file.fileName();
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

void TemporaryFile::placed()
{
    m_path.clear();
    if (m_note)
        m_note({});
}
