#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Makes a folder of a test's own take no new files while it lives. Tests run
// as root here, and root writes into any folder whatever its permissions: on
// Linux root then hands the fixture's files to an ordinary user and takes
// that user's file-system identity for this thread (which gives up root's
// power over permissions until it is restored). Where the folder still takes
// a new file, active() is false and whyNot() says why, for the test to skip.
class ReadOnlyFolder
{
public:
    // `folder` lies inside `tree`, the test's temporary directory.
    ReadOnlyFolder(const QString &tree, const QString &folder) : m_folder(folder)
    {
#ifdef Q_OS_LINUX
        if (::geteuid() == 0) {
            QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            bool handed = ::chown(QFile::encodeName(tree).constData(), kUser, kUser) == 0;
            while (handed && it.hasNext())
                handed = ::lchown(QFile::encodeName(it.next()).constData(), kUser, kUser) == 0;
            if (handed) {
                ::setfsgid(kUser);
                ::setfsuid(kUser);
                m_switched = true;
            }
        }
#else
        Q_UNUSED(tree);
#endif
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QFile probe(folder + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            probe.close();
            probe.remove();
            m_whyNot = QStringLiteral("a folder without write permission still takes new files here "
                                      "(a privileged user, or a system that keeps rights elsewhere)");
        }
    }

    ~ReadOnlyFolder()
    {
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::ExeOther);
#ifdef Q_OS_LINUX
        if (m_switched) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
#endif
    }

    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool active() const { return m_whyNot.isEmpty(); }
    QString whyNot() const { return m_whyNot; }

private:
#ifdef Q_OS_LINUX
    static constexpr uid_t kUser = 65534; // nobody
    bool m_switched = false;
#endif
    QString m_folder;
    QString m_whyNot;
};
