// The browser on Windows itself: the search admits hidden, system and
// read-only entries, the drive list speaks in lower-case letters, and a
// single backslash stands for the working drive's root.
#include "app/mainwindow.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "platform/directorylist.h"
#include "platform/drives.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using testsupport::WindowFixture;

// Exercises the main window's browser against real Windows file attributes and drives.
// entriesWithAttributes_data supplies one file or folder per row; entriesWithAttributes creates it
// in a temporary folder, lists that folder in a new window and compares what is shown. driveList
// checks platform::drives() first and then holds the window's drive box to the same result, while
// singleBackslash lists a root and tries to go up from it. QtTest calls init before each test, so
// its skip keeps these expectations from running on other platforms.
class TestBrowserWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void entriesWithAttributes_data();
    void entriesWithAttributes();
    void driveList();
    void singleBackslash();
};

void TestBrowserWindows::init()
{
#ifndef Q_OS_WIN
    QSKIP("Windows only");
#endif
}

void TestBrowserWindows::entriesWithAttributes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<uint>("attributes");
    // An empty caption means the entry must not be listed at all.
    QTest::addColumn<QString>("caption");
    // Rows expect 1 for folders, 2 for package files and 0 for boot.ini; Core.U also expects 2, so
    // the extension's case must not matter.
    QTest::addColumn<int>("image");
#ifdef Q_OS_WIN
    QTest::newRow("hidden package") << "DM-Hidden.unr" << false << uint(FILE_ATTRIBUTE_HIDDEN)
                                    << "DM-Hidden.unr" << 2;
    QTest::newRow("system file") << "boot.ini" << false << uint(FILE_ATTRIBUTE_SYSTEM) << "boot.ini" << 0;
    QTest::newRow("hidden system file")
        << "Core.U" << false << uint(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) << "Core.U" << 2;
    QTest::newRow("read-only music") << "Foregone.umx" << false << uint(FILE_ATTRIBUTE_READONLY)
                                     << "Foregone.umx" << 2;
    QTest::newRow("archive flag") << "Sounds.uax" << false << uint(FILE_ATTRIBUTE_ARCHIVE)
                                  << "Sounds.uax" << 2;
    QTest::newRow("hidden folder") << "Cache" << true << uint(FILE_ATTRIBUTE_HIDDEN) << "[Cache]" << 1;
    QTest::newRow("hidden system folder")
        << "RECYCLER" << true << uint(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) << "[RECYCLER]" << 1;
    // With no caption the image is never compared, so the 0 here is only a filler.
    QTest::newRow("hidden compressed package stays hidden")
        << "DM-Deck.unr.uz" << false << uint(FILE_ATTRIBUTE_HIDDEN) << "" << 0;
#endif
}

void TestBrowserWindows::entriesWithAttributes()
{
#ifdef Q_OS_WIN
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(uint, attributes);
    QFETCH(QString, caption);
    QFETCH(int, image);
    QTemporaryDir tmp;
    // The closing backslash matters: name is appended directly to dir to form the path.
    const QString dir = QDir::toNativeSeparators(tmp.path()) + '\\';
    const QByteArray path = (dir + name).toLocal8Bit();
    QVERIFY(folder ? QDir().mkdir(tmp.filePath(name)) : testsupport::writeFile(tmp.filePath(name), "x"));
    QVERIFY(SetFileAttributesA(path.constData(), attributes | (folder ? FILE_ATTRIBUTE_DIRECTORY : 0)));
    // Reading the attributes back makes a file system that drops a flag fail here, not as a
    // puzzling listing mismatch.
    QVERIFY((GetFileAttributesA(path.constData()) & attributes) == attributes);

    {
        WindowFixture f;
        Tfrm_UZ_main &w = f.create();
        w.ListDirectory(dir);
        QStringList shown;
        for (int r = 0; r < w.lv_FileExplorer->count(); ++r)
            shown.append(w.lv_FileExplorer->entry(r).caption);
        QStringList expected{"[..]"};
        if (!caption.isEmpty())
            expected.append(caption);
        QCOMPARE(shown, expected);
        // Entry 0 is "[..]", so the entry under test is at index 1, which exists only when a
        // caption is expected.
        if (!caption.isEmpty())
            QCOMPARE(w.lv_FileExplorer->entry(1).image, image);
    }
    // Windows won't remove a folder that is a process's working directory, so leave it before tmp
    // is destroyed.
    QDir::setCurrent(QDir::tempPath());
    // A read-only file can't be deleted on Windows; clearing the attributes lets tmp clean up.
    SetFileAttributesA(path.constData(), FILE_ATTRIBUTE_NORMAL);
#endif
}

void TestBrowserWindows::driveList()
{
    const std::vector<platform::Drive> drives = platform::drives();
    QVERIFY(!drives.empty());
    bool fixedC = false;
    for (const platform::Drive &d : drives) {
        QCOMPARE(d.root.size(), 3);
        QVERIFY2(d.root[0] >= 'a' && d.root[0] <= 'z', qPrintable(d.root));
        QCOMPARE(d.root.mid(1), QStringLiteral(":\\"));
        QCOMPARE(d.name, d.root.left(2));
        // The test needs a machine whose c: is a fixed drive.
        fixedC = fixedC || (d.root == QLatin1String("c:\\") && d.type == platform::DriveType::Fixed);
    }
    QVERIFY(fixedC);

    // The window's list starts on the working directory's drive.
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    QCOMPARE(w.dcb_Drive->count(), int(drives.size()));
    QCOMPARE(w.dcb_Drive->currentRoot().at(0), platform::workingDirectory().at(0).toLower());
    QVERIFY(w.dcb_Drive->currentText().startsWith(w.dcb_Drive->currentRoot().left(2)));
}

void TestBrowserWindows::singleBackslash()
{
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.ListDirectory(QDir::toNativeSeparators(QDir::tempPath()));
    w.ListDirectory(QStringLiteral("\\"));
    QCOMPARE(w.currentDir(), QStringLiteral("\\"));
    QStringList shown;
    for (int r = 0; r < w.lv_FileExplorer->count(); ++r)
        shown.append(w.lv_FileExplorer->entry(r).caption);
    // Without this check an empty listing would pass the next one.
    QVERIFY(!shown.isEmpty());
    QVERIFY(!shown.contains("[..]"));
    // Going up from the root must leave the directory as it is.
    w.lv_FileExplorerKeyDown(w.lv_FileExplorer, Qt::Key_Backspace, {});
    QCOMPARE(w.currentDir(), QStringLiteral("\\"));
}

QTEST_MAIN(TestBrowserWindows)
#include "tst_browser_windows.moc"
