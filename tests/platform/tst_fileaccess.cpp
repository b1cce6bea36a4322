/*
 * Checks the platform file helpers against real files, each test working in a temporary folder of
 * its own that goes away when the test ends. Tests with a `_data` partner run once per row: the
 * partner fills a table, and the test fetches its columns by name, builds that state on disk,
 * calls the helper and compares the result. Expected values come from the row, except for letter
 * case, where the file system itself is asked first. The share-mode rows exist on Windows only,
 * and that test skips itself elsewhere.
 */
#include "platform/fileaccess.h"
#include "support/filesupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

class TestFileAccess : public QObject
{
    Q_OBJECT

private slots:
    void measure_data();
    void measure();
    void deleteFile();
    void sharing_data();
    void sharing();
    void stamp_data();
    void stamp();
    void moveIntoPlace_data();
    void moveIntoPlace();
    void folderCase_data();
    void folderCase();
};

void TestFileAccess::measure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind"); // 0 file, 1 directory, 2 nothing there
    QTest::addColumn<qint64>("size");

    QTest::newRow("file") << "DM-Deck.unr" << 0 << qint64(1234);
    QTest::newRow("empty file") << "empty.u" << 0 << qint64(0);
    QTest::newRow("blanks and accents") << QStringLiteral("My Maps/DM-Pièce é.unr") << 0 << qint64(17);
    // The -1 in this and the following rows is never compared: the size is checked only when a
    // measurement came back.
    QTest::newRow("directory") << "Maps" << 1 << qint64(-1);
    QTest::newRow("missing") << "gone.unr" << 2 << qint64(-1);
    QTest::newRow("empty name") << "" << 2 << qint64(-1);
}

void TestFileAccess::measure()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    // An empty name must stay an empty path. Joined to the folder it would name the folder itself,
    // and the row would test a directory instead of no name.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    QString why;
    if (kind == 0)
        QVERIFY2(testsupport::writeFile(path, QByteArray(int(size), 'x'), &why), qPrintable(why));
    else if (kind == 1)
        QVERIFY2(testsupport::makePath(path, &why), qPrintable(why));
    const std::optional<qint64> measured = platform::measureFile(QDir::toNativeSeparators(path));
    // An empty file gives a value of 0, which is different from no value, so presence is checked
    // apart from the size.
    QCOMPARE(measured.has_value(), kind == 0);
    if (measured)
        QCOMPARE(*measured, size);
    QCOMPARE(platform::isFile(path), kind == 0);
}

void TestFileAccess::deleteFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.uz");
    QVERIFY(testsupport::writeFile(path, "abc"));
    QVERIFY(platform::deleteFile(path));
    QVERIFY(!QFile::exists(path));
    // The second call finds nothing at the path and has to report failure, not success because the
    // file is gone.
    QVERIFY(!platform::deleteFile(path));
}

// Windows only: the measuring open shares the file for reading and writing,
// so a file that a compressor is writing can be measured; not one that
// someone holds without sharing reads, nor one held open for deleting.
void TestFileAccess::sharing_data()
{
    QTest::addColumn<quint32>("access");
    QTest::addColumn<quint32>("share");
    QTest::addColumn<bool>("measurable");
#ifdef Q_OS_WIN
    QTest::newRow("writer sharing read and write") << quint32(GENERIC_WRITE)
                                                   << quint32(FILE_SHARE_READ | FILE_SHARE_WRITE) << true;
    // The holder allows others to read only, so this row also proves that the measuring open asks
    // for no write access.
    QTest::newRow("reader sharing read") << quint32(GENERIC_READ) << quint32(FILE_SHARE_READ) << true;
    // Windows checks both ways: the new open must also share what the holder already has. The
    // holder here shares everything, yet its DELETE access is not shared by the measuring open, so
    // that open is refused.
    QTest::newRow("deleter") << quint32(GENERIC_READ | DELETE)
                             << quint32(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) << false;
    QTest::newRow("reader sharing read and write") << quint32(GENERIC_READ)
                                                   << quint32(FILE_SHARE_READ | FILE_SHARE_WRITE) << true;
    QTest::newRow("no sharing") << quint32(GENERIC_READ) << quint32(0) << false;
#endif
}

void TestFileAccess::sharing()
{
#ifndef Q_OS_WIN
    QSKIP("Windows share modes");
#else
    QFETCH(quint32, access);
    QFETCH(quint32, share);
    QFETCH(bool, measurable);
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath("held.unr"));
    QVERIFY(testsupport::writeFile(path, "12345"));
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), access, share, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    const std::optional<qint64> size = platform::measureFile(path);
    // Closed before the comparison, because a failing QCOMPARE returns from the function at once
    // and would leave the handle open and the file held.
    CloseHandle(h);
    QCOMPARE(size.has_value(), measurable);
#endif
}

void TestFileAccess::stamp_data()
{
    QTest::addColumn<QString>("change"); // what happens to x.uz between the two stamps
    QTest::addColumn<bool>("stamped");   // there is a stamp to take at all
    QTest::addColumn<bool>("same");

    QTest::newRow("left alone") << "" << true << true;
    QTest::newRow("read") << "read" << true << true;
    QTest::newRow("written to at its end") << "append" << true << false;
    QTest::newRow("cut short, as a writer opening it does") << "truncate" << true << false;
    // Size and content match the old file's 4000 bytes, so the stamp has to differ by something
    // other than its size.
    QTest::newRow("another file of the same bytes renamed over it") << "replace" << true << false;
    QTest::newRow("re-dated, the same bytes") << "redate" << true << false;
    QTest::newRow("a directory of that name") << "directory" << false << false;
    QTest::newRow("nothing there") << "missing" << false << false;
}

// What tells a .uz a compressor left alone from one it wrote to.
void TestFileAccess::stamp()
{
    QFETCH(QString, change);
    QFETCH(bool, stamped);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath("x.uz"));
    const QByteArray bytes(4000, 'u');
    if (change == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(path));
    else if (change != QLatin1String("missing"))
        QVERIFY(testsupport::writeFile(path, bytes));

    const std::optional<platform::FileStamp> before = platform::stampFile(path);
    QCOMPARE(before.has_value(), stamped);
    // Without a first stamp there is nothing to compare, and reading `before` below needs a value
    // in it.
    if (!stamped)
        return;
    QCOMPARE(before->size, qint64(bytes.size()));

    // A row with an empty `change` matches no branch below, so its two stamps are taken with
    // nothing done in between.
    QFile file(path);
    if (change == QLatin1String("read")) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        file.close();
    } else if (change == QLatin1String("append")) {
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write("more"), qint64(4));
        // QFile buffers writes, so the file is closed to get the bytes to disk before the second
        // stamp is taken.
        file.close();
    } else if (change == QLatin1String("truncate")) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes.left(100)), qint64(100));
        file.close();
    } else if (change == QLatin1String("replace")) {
        const QString copy = dir.filePath("x.uz.new");
        QVERIFY(testsupport::writeFile(copy, bytes));
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(copy, path));
    } else if (change == QLatin1String("redate")) {
        // setFileTime needs an open file. ReadWrite keeps the content, where WriteOnly alone would
        // empty it and change the size too. The date set is 1,000,000,000 seconds after the Unix
        // epoch, far from the time the file was just written.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(QDate(2001, 9, 9), QTime(1, 46, 40), Qt::UTC),
                                 QFileDevice::FileModificationTime));
        file.close();
    }
    const std::optional<platform::FileStamp> after = platform::stampFile(path);
    QVERIFY(after.has_value());
    QCOMPARE(*after == *before, same);
}

// Both ways of putting a finished file in place: replacing what is there,
// or only where nothing is, leaving another's file and the new one as they
// were.
void TestFileAccess::moveIntoPlace_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("there"); // "": nothing; "file"; "folder"
    QTest::addColumn<bool>("moved");

    QTest::newRow("new, nothing there") << false << "" << true;
    QTest::newRow("new, a file there") << false << "file" << false;
    QTest::newRow("new, a folder there") << false << "folder" << false;
    QTest::newRow("replacing, nothing there") << true << "" << true;
    QTest::newRow("replacing a file") << true << "file" << true;
}

void TestFileAccess::moveIntoPlace()
{
    QFETCH(bool, replace);
    QFETCH(QString, there);
    QFETCH(bool, moved);
    QTemporaryDir dir;
    const QString from = dir.filePath(".new.tmp");
    const QString to = dir.filePath(QStringLiteral("DM-Pièce.unr"));
    QVERIFY(testsupport::writeFile(from, "new"));
    if (there == QLatin1String("file"))
        QVERIFY(testsupport::writeFile(to, "theirs"));
    else if (there == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(to));
    QString why;
    // Both functions take the same arguments and report alike, so one set of checks serves both: a
    // reason is given exactly when the move fails, and the source is gone exactly when it
    // succeeds.
    const bool done = replace ? platform::replaceFile(from, to, &why) : platform::placeNewFile(from, to, &why);
    QCOMPARE(done, moved);
    QCOMPARE(why.isEmpty(), moved);
    QCOMPARE(QFile::exists(from), !moved);
    QFile target(to);
    // A refused move over a file must leave "theirs" in it, and a successful one must leave "new".
    // The refused folder row is left out, since a folder can't be opened and read.
    if (moved || there == QLatin1String("file")) {
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray(moved ? "new" : "theirs"));
    }
}

// Whether a folder ignores letter case, whatever it holds: the answer is
// the one a file made here and looked for in the other case gives, and the
// folder holds what it held.
void TestFileAccess::folderCase_data()
{
    QTest::addColumn<QStringList>("names"); // in the folder; a trailing '/' makes a folder
    QTest::addColumn<bool>("twins");        // two names in it differ only in case

    QTest::newRow("empty") << QStringList{} << false;
    QTest::newRow("a package") << QStringList{"DM-Deck.unr"} << false;
    QTest::newRow("a folder") << QStringList{"Maps/"} << false;
    // Swapping the case of these names changes nothing, so looking up an existing entry in the
    // other case can't give the answer.
    QTest::newRow("names without letters") << QStringList{"1234", "_-_", "0.0"} << false;
    // Here "a.u" looked up as "A.u" is found although the folder tells case apart, so a lookup of
    // existing names would mislead.
    QTest::newRow("case twins") << QStringList{"a.u", "A.u"} << true;
}

void TestFileAccess::folderCase()
{
    QFETCH(QStringList, names);
    QFETCH(bool, twins);
    // The expected answer is found in a separate folder, so that the tested one holds the row's
    // names and nothing else.
    QTemporaryDir oracle;
    QVERIFY(testsupport::writeFile(oracle.filePath("case-oracle"), "x"));
    const bool ignoresCase = QFile::exists(oracle.filePath("CASE-ORACLE"));
    // Where case is ignored, writing "A.u" would land in "a.u" and leave one entry, not the two
    // the row needs.
    if (twins && ignoresCase)
        QSKIP("this file system holds no two names that differ only in case");

    QTemporaryDir dir;
    for (const QString &name : names) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else
            QVERIFY(testsupport::writeFile(dir.filePath(name), "x"));
    }
    // Hidden and system entries are listed too, so a probe file left behind shows up in the second
    // listing even under a dot name.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList before = QDir(dir.path()).entryList(all);
    QCOMPARE(platform::folderIgnoresCase(QDir::toNativeSeparators(dir.path())), ignoresCase);
    QCOMPARE(QDir(dir.path()).entryList(all), before);
}

// The guiless main sets up a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFileAccess)
#include "tst_fileaccess.moc"
