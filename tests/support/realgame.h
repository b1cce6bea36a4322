#pragma once

#include "platform/childprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A game directory with the game's real compressor, for the tests that need
// it: the one GROMBLE_GAME_DIR names, or else the archive of the game's Linux
// compressor (in the folder the build names, GROMBLE_GAME_ARCHIVE_DIR)
// unpacked into a temporary directory. The game's files are never part of
// this project; without them the tests skip with whyNot().
class RealGame
{
public:
    RealGame()
    {
#ifndef Q_OS_LINUX
        m_whyNot = QStringLiteral("the game's compressor at hand is a Linux program");
#else
        const QString named = qEnvironmentVariable("GROMBLE_GAME_DIR");
        if (!named.isEmpty()) {
            if (QFileInfo(named).isDir())
                m_dir = QFileInfo(named).absoluteFilePath();
            else
                m_whyNot = QStringLiteral("GROMBLE_GAME_DIR names no folder: %1").arg(named);
            return;
        }
        const QString archive = QStringLiteral(GROMBLE_GAME_ARCHIVE_DIR "/ucc-469d-linux-amd64.tar.xz");
        if (!QFileInfo(archive).isFile()) {
            m_whyNot = QStringLiteral("the game's compressor is not here: no %1, and GROMBLE_GAME_DIR "
                                      "names no game directory")
                           .arg(archive);
            return;
        }
        m_unpacked = std::make_unique<QTemporaryDir>();
        // Started the way the program starts its compressors (QProcess forks
        // in a way ThreadSanitizer refuses in a program with threads).
        const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
        platform::ChildProcess unpack;
        const int code = tar.isEmpty() ? -1
            : unpack.executeAndWait(tar, {QStringLiteral("-xJf"), archive, QStringLiteral("-C"),
                                          m_unpacked->path()});
        if (code != 0) {
            m_whyNot = QStringLiteral("could not unpack %1 (tar: %2)")
                           .arg(archive, tar.isEmpty() ? QStringLiteral("not found") : QString::number(code));
            return;
        }
        m_dir = m_unpacked->path();
#endif
    }

    bool available() const { return !m_dir.isEmpty(); }
    QString whyNot() const { return m_whyNot; }
    // The game's base directory, without a closing separator.
    QString dir() const { return m_dir; }

private:
    std::unique_ptr<QTemporaryDir> m_unpacked;
    QString m_dir;
    QString m_whyNot;
};
