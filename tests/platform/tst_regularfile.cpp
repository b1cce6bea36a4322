#include "platform/fileaccess.h"
#include "platform/regularfile.h"
#include "support/filesupport.h"
#include "support/nonregular.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void opensOnlyRegularFiles_data();
    void opensOnlyRegularFiles();
    void fifoWithAWriter();
    void namedPipe();
};

void TestRegularFile::opensOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");      // what stands at the path
    QTest::addColumn<QString>("whatItIs");  // "": a file that opens; "<none>": nothing opened, nothing named

    QTest::newRow("a file") << "file" << "";
    QTest::newRow("an empty file") << "empty file" << "";
    QTest::newRow("a link to a file") << "link to a file" << "";
    QTest::newRow("nothing") << "nothing" << "<none>";
    QTest::newRow("a folder") << "folder" << "a folder";
    QTest::newRow("a FIFO no one writes into") << "FIFO" << "a FIFO";
    QTest::newRow("a link to a FIFO") << "link to a FIFO" << "a FIFO";
    QTest::newRow("a socket") << "socket" << "a socket";
    QTest::newRow("a device") << "device" << "a device";
}

// Nothing but a regular file is opened, a FIFO is never waited on, and the
// caller learns what stands there for its message.
void TestRegularFile::opensOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, whatItIs);
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    const QByteArray content = kind == "empty file" ? QByteArray() : QByteArray("[general]\nutdir=/ut/\n");
    if (kind == "file" || kind == "empty file") {
        QVERIFY(testsupport::writeFile(path, content));
    } else if (kind == "link to a file") {
#ifdef Q_OS_WIN
        QSKIP("links need rights on Windows");
#endif
        QVERIFY(testsupport::writeFile(dir.filePath("real.ini"), content));
        QVERIFY(QFile::link(dir.filePath("real.ini"), path));
    } else if (kind != "nothing") {
        if (const QString why = nonregular::make(kind, path); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    nonregular::FifoRescue rescue(path);
    QFile file(path);
    QString what = "<unset>";
    QString error = "<unset>";
    const bool opened = platform::openRegularFile(file, &what, &error);
    // Looking and measuring name it the same way, and don't wait either.
    const QString looked = platform::nonFileKind(path);
    QString measuredKind = "<unset>";
    const std::optional<qint64> measured = platform::measureFile(path, &measuredKind);
    QVERIFY2(!rescue.rescued(), "waited for a writer");
    QCOMPARE(opened, whatItIs.isEmpty());
    QCOMPARE(looked, whatItIs == "<none>" ? QString() : whatItIs);
    QCOMPARE(measuredKind, whatItIs == "<none>" ? QString() : whatItIs);
    QCOMPARE(measured, opened ? std::optional<qint64>(content.size()) : std::nullopt);
    if (opened) {
        QVERIFY(file.isOpen());
        QCOMPARE(what, QString());
        QCOMPARE(file.readAll(), content);
        // Reads as a file does: to its end, no "try again" from a descriptor left non-blocking.
        QCOMPARE(file.error(), QFileDevice::NoError);
        QVERIFY(file.atEnd());
        return;
    }
    QVERIFY(!file.isOpen());
    QCOMPARE(what, whatItIs == "<none>" ? QString() : whatItIs);
    QVERIFY(!error.isEmpty() && error != "<unset>");
    if (!what.isEmpty())
        QCOMPARE(error, QStringLiteral("It is %1, not a file").arg(what));
    // Without the details asked for it says no all the same.
    QFile again(path);
    QVERIFY(!platform::openRegularFile(again));
}

// A FIFO a writer keeps open would read at once; it is refused all the same,
// and its writer's data stays in it.
void TestRegularFile::fifoWithAWriter()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX FIFOs");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    QCOMPARE(nonregular::make("FIFO", path), QString());
    // A reader of the test's own keeps the writer's open from waiting.
    const QByteArray native = QFile::encodeName(path);
    const int reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(writer >= 0);
    QCOMPARE(::write(writer, "[general]\n", 10), ssize_t(10));
    QFile file(path);
    QString what;
    QVERIFY(!platform::openRegularFile(file, &what));
    QCOMPARE(what, QStringLiteral("a FIFO"));
    char buffer[16] = {};
    QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(10));
    ::close(writer);
    ::close(reader);
#endif
}

// On Windows a named pipe is no file either.
void TestRegularFile::namedPipe()
{
#ifndef Q_OS_WIN
    QSKIP("Windows named pipes; POSIX FIFOs are above");
#else
    const QString name = QStringLiteral("\\\\.\\pipe\\gromble-test-%1").arg(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(reinterpret_cast<const wchar_t *>(name.utf16()), PIPE_ACCESS_INBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 2, 512, 512, 0, nullptr);
    QVERIFY(pipe != INVALID_HANDLE_VALUE);
    QFile file(name);
    QString what;
    QVERIFY(!platform::openRegularFile(file, &what));
    QCOMPARE(what, QStringLiteral("a FIFO"));
    CloseHandle(pipe);
#endif
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
