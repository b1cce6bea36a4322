// The lock one run holds on a package while a worker handles it, as a second
// run (in this process here: the lock belongs to its own open of the file,
// so a second open conflicts as another process's does) meets it.
#include "platform/packagelock.h"
#include "support/filesupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using platform::PackageLock;

namespace {

const QByteArray Bytes = QByteArray(70000, 'p') + "end";

QString stateName(PackageLock::State state)
{
    switch (state) {
    case PackageLock::State::Held: return QStringLiteral("held");
    case PackageLock::State::Busy: return QStringLiteral("busy");
    case PackageLock::State::Unavailable: return QStringLiteral("unavailable");
    }
    return {};
}

// Another path to `target`: "hard link" or (POSIX) "symlink".
bool makeLink(const QString &kind, const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    Q_UNUSED(kind);
    return CreateHardLinkW(reinterpret_cast<const wchar_t *>(link.utf16()),
                           reinterpret_cast<const wchar_t *>(target.utf16()), nullptr)
        != 0;
#else
    const QByteArray to = QFile::encodeName(target);
    const QByteArray from = QFile::encodeName(link);
    return kind == QLatin1String("hard link") ? ::link(to.constData(), from.constData()) == 0
                                              : ::symlink(to.constData(), from.constData()) == 0;
#endif
}

} // namespace

class TestPackageLock : public QObject
{
    Q_OBJECT

private slots:
    void secondLock_data();
    void secondLock();
    void heldPackageStaysReadable();
};

void TestPackageLock::secondLock_data()
{
    QTest::addColumn<bool>("firstHeld");  // the test holds DM-Held.unr first
    QTest::addColumn<QString>("target");  // what the second lock is asked for
    QTest::addColumn<bool>("firstGone");  // the first lock is released before the second is taken
    QTest::addColumn<QString>("expected");

    QTest::newRow("the same package, held") << true << "held" << false << "busy";
    QTest::newRow("the same package, released") << true << "held" << true << "held";
    QTest::newRow("a hard link to the held package") << true << "hard link" << false << "busy";
#ifndef Q_OS_WIN
    QTest::newRow("a symlink to the held package") << true << "symlink" << false << "busy";
#endif
    QTest::newRow("another package") << true << "other" << false << "held";
    QTest::newRow("a package with no write permission") << false << "read-only" << false << "held";
    QTest::newRow("no such file: nobody to keep off") << false << "missing" << false << "unavailable";
    QTest::newRow("an empty name") << false << "" << false << "unavailable";
#ifndef Q_OS_WIN
    // The open must not wait for a writer.
    QTest::newRow("a FIFO under a package's name") << false << "fifo" << false << "held";
#endif
}

void TestPackageLock::secondLock()
{
    QFETCH(bool, firstHeld);
    QFETCH(QString, target);
    QFETCH(bool, firstGone);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString held = QDir::toNativeSeparators(dir.filePath(QStringLiteral("DM-Held.unr")));
    QVERIFY(testsupport::writeFile(held, Bytes));
    QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("DM-Second.unr")));
    if (target == QLatin1String("held")) {
        path = held;
    } else if (target == QLatin1String("hard link") || target == QLatin1String("symlink")) {
        QVERIFY(makeLink(target, held, path));
    } else if (target == QLatin1String("other") || target == QLatin1String("read-only")) {
        QVERIFY(testsupport::writeFile(path, Bytes));
        if (target == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (target == QLatin1String("fifo")) {
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (target.isEmpty()) {
        path.clear();
    }

    auto first = firstHeld ? std::make_unique<PackageLock>(held) : nullptr;
    if (first)
        QCOMPARE(stateName(first->state()), QStringLiteral("held"));
    if (firstGone)
        first.reset();
    {
        const PackageLock second(path);
        QCOMPARE(stateName(second.state()), expected);
        // The refused lock took nothing: the first still holds the package.
        if (first) {
            const PackageLock third(held);
            QCOMPARE(stateName(third.state()), QStringLiteral("busy"));
        }
    }
    // A lock that goes leaves the file free.
    first.reset();
    if (expected == QLatin1String("held") || expected == QLatin1String("busy")) {
        const PackageLock again(path);
        QCOMPARE(stateName(again.state()), QStringLiteral("held"));
    }
    if (!path.isEmpty())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// The compressor, the verification and the copy read the package while the
// lock is held; so do the user's own programs. On Windows a byte range lock
// is enforced on every reader: one inside the file would fail them.
void TestPackageLock::heldPackageStaysReadable()
{
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("DM-Read.unr")));
    QVERIFY(testsupport::writeFile(path, Bytes));
    const PackageLock lock(path);
    QCOMPARE(stateName(lock.state()), QStringLiteral("held"));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), Bytes);
    file.close();
#ifdef Q_OS_WIN
    // As the game's reader opens a package: sharing reads only.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    QByteArray read(Bytes.size() + 10, '\0');
    DWORD got = 0;
    const bool ok = ReadFile(h, read.data(), DWORD(read.size()), &got, nullptr) != 0;
    CloseHandle(h);
    QVERIFY(ok);
    QCOMPARE(read.left(int(got)), Bytes);
#endif
}

QTEST_GUILESS_MAIN(TestPackageLock)
#include "tst_packagelock.moc"
