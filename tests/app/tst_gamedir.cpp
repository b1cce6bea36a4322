/*
 * Checks where the compressor ucc.exe is looked for under a game's base directory, by
 * gamedir::uccPath and gamedir::uccPathUnder. On Windows only the returned strings are compared
 * and no file is made. Elsewhere a row lays out a small install in a temporary folder, and both
 * functions must return the path in the letter case it has on disk. Each test skips on the other
 * kind of system, though its rows are still built there.
 */
#include "app/gamedir.h"
#include "support/filesupport.h"

#include <QDir>
#include <QTest>

class TestGameDir : public QObject
{
    Q_OBJECT

private slots:
    void spelledOnWindows_data();
    void spelledOnWindows();
    void foundIgnoringCase_data();
    void foundIgnoringCase();
};

void TestGameDir::spelledOnWindows_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("dialog");
    // The two spellings part here: uccPath keeps the base's closing backslash and adds its own,
    // giving UT\\system, while uccPathUnder leaves a single one.
    QTest::newRow("base directory") << "C:\\Games\\UT\\" << "C:\\Games\\UT\\\\system\\ucc.exe"
                                    << "C:\\Games\\UT\\system\\ucc.exe";
    QTest::newRow("picked without separator") << "C:\\Games\\UT" << "C:\\Games\\UT\\system\\ucc.exe"
                                              << "C:\\Games\\UT\\system\\ucc.exe";
    QTest::newRow("drive root") << "E:\\" << "E:\\\\system\\ucc.exe" << "E:\\system\\ucc.exe";
}

// Windows only: the paths are spelled as they stand, the file system takes
// a doubled backslash as one.
void TestGameDir::spelledOnWindows()
{
#ifndef Q_OS_WIN
    QSKIP("Windows path spelling");
#else
    QFETCH(QString, dir);
    QFETCH(QString, run);
    QFETCH(QString, dialog);
    QCOMPARE(gamedir::uccPath(dir), run);
    QCOMPARE(gamedir::uccPathUnder(dir), dialog);
#endif
}

void TestGameDir::foundIgnoringCase_data()
{
    QTest::addColumn<QString>("onDisk");  // relative to the base directory; empty: nothing
    QTest::addColumn<QString>("found");   // relative; empty: not found
    QTest::newRow("as a real install names them") << "System/UCC.exe" << "System/UCC.exe";
    QTest::newRow("lower case") << "system/ucc.exe" << "system/ucc.exe";
    QTest::newRow("mixed") << "SYSTEM/Ucc.Exe" << "SYSTEM/Ucc.Exe";
    QTest::newRow("a directory named ucc.exe") << "System/UCC.exe/" << "";
    QTest::newRow("no system folder") << "" << "";
}

// Elsewhere the install keeps its letter case, and the compressor is found
// whatever it is.
void TestGameDir::foundIgnoringCase()
{
#ifdef Q_OS_WIN
    QSKIP("file names ignore case on Windows");
#else
    QFETCH(QString, onDisk);
    QFETCH(QString, found);
    QTemporaryDir base;
    // The closing slash of System/UCC.exe/ asks for a directory of that name, which must not pass
    // for the compressor.
    if (onDisk.endsWith('/'))
        QVERIFY(QDir().mkpath(base.filePath(onDisk)));
    else if (!onDisk.isEmpty())
        QVERIFY(testsupport::writeFile(base.filePath(onDisk), "#!"));
    const QString utdir = base.path() + '/';
    const QString expected = found.isEmpty() ? QString() : base.filePath(found);
    const QString run = gamedir::uccPath(utdir);
    const QString dialog = gamedir::uccPathUnder(base.path());
    if (expected.isEmpty()) {
        // Either function may return an empty path or one that names no file; both count as not
        // found.
        QVERIFY(!QFileInfo(run).isFile());
        QVERIFY(!QFileInfo(dialog).isFile());
    } else {
        QCOMPARE(run, expected);
        QCOMPARE(dialog, expected);
    }
#endif
}

QTEST_GUILESS_MAIN(TestGameDir)
#include "tst_gamedir.moc"
