#pragma once

#include "platform/childprocess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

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

    // What the game's own decompressor ("ucc decompress <file>") makes of a
    // .uz: the one file it writes, under the name stored in the .uz, into
    // the System folder under the home folder it is given (a fresh one
    // here), or why there is none. It crashes on its way out now and then:
    // a file it wrote before is taken when it holds `expected`, else it is
    // tried again.
    struct Decompressed
    {
        QByteArray name; // the file's name as the file system holds it: bytes
        QByteArray content;
        QString problem; // empty when it wrote one file and exited with 0
    };
    Decompressed decompress(const QString &uzPath, const QByteArray &expected) const
    {
        Decompressed result;
#ifdef Q_OS_LINUX
        // Now and then the tool crashes on its way out, or hangs there as it
        // does on an empty file: such an attempt is made again.
        constexpr int Attempts = 3;
        for (int attempt = 1; attempt <= Attempts; ++attempt) {
            QTemporaryDir home;
            // What it writes may be named in bytes that are no text, which
            // Qt can't remove.
            const auto cleanHome = qScopeGuard([&] { removeTree(QFile::encodeName(home.path()) + "/.utpg"); });
            platform::ChildProcess ucc;
            ucc.setEnvironmentVariable(QStringLiteral("HOME"), home.path());
            // It hangs now and then (it ignores SIGTERM then): `timeout`
            // ends it, where a thread of the test's own couldn't be started
            // in every test (ThreadSanitizer refuses one after QProcess).
            const QString program = QDir(m_dir).filePath(QStringLiteral("System64/ucc-bin-amd64"));
            const QStringList words{QStringLiteral("decompress"), uzPath};
            const QString timeout = QStandardPaths::findExecutable(QStringLiteral("timeout"));
            const int code = timeout.isEmpty()
                ? ucc.executeAndWait(program, words)
                : ucc.executeAndWait(timeout, QStringList{QStringLiteral("--kill-after=5"), QStringLiteral("60"),
                                                          program} + words);
            const bool hung = !timeout.isEmpty() && (code == 124 || code == 137);
            const QByteArray out = QFile::encodeName(home.path()) + "/.utpg/System";
            std::vector<QByteArray> files;
            if (DIR *d = ::opendir(out.constData())) {
                while (const dirent *e = ::readdir(d)) {
                    const QByteArray name(e->d_name);
                    if (e->d_type == DT_REG && !name.endsWith(".ini") && !name.endsWith(".log")
                        && !name.endsWith(".tmp"))
                        files.push_back(name);
                }
                ::closedir(d);
            }
            // `timeout` passes a crash on as 128 plus the signal.
            const bool tryAgain = ucc.crashed() || hung || code > 128;
            if (files.size() == 1) {
                result.name = files.front();
                result.content.clear();
                const int fd = ::open((out + '/' + result.name).constData(), O_RDONLY);
                char buffer[65536];
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    result.content.append(buffer, qsizetype(n));
                if (fd >= 0)
                    ::close(fd);
                if ((code == 0 && !tryAgain) || result.content == expected) {
                    result.problem.clear();
                    return result;
                }
            }
            result.problem = QStringLiteral("exit code %1%2, %3 files written")
                                 .arg(code)
                                 .arg(hung ? QStringLiteral(" (hung)")
                                           : ucc.crashed() || code > 128 ? QStringLiteral(" (crashed)") : QString())
                                 .arg(files.size());
            if (!tryAgain)
                break;
        }
#else
        Q_UNUSED(uzPath);
        Q_UNUSED(expected);
        result.problem = m_whyNot;
#endif
        return result;
    }

private:
#ifdef Q_OS_LINUX
    // Removes a folder and everything in it by the bytes of their names.
    static void removeTree(const QByteArray &path)
    {
        if (DIR *d = ::opendir(path.constData())) {
            while (const dirent *e = ::readdir(d)) {
                const QByteArray name(e->d_name);
                if (name == "." || name == "..")
                    continue;
                if (e->d_type == DT_DIR)
                    removeTree(path + '/' + name);
                else
                    ::unlink((path + '/' + name).constData());
            }
            ::closedir(d);
        }
        ::rmdir(path.constData());
    }
#endif

    std::unique_ptr<QTemporaryDir> m_unpacked;
    QString m_dir;
    QString m_whyNot;
};
