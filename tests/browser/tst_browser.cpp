// The directory browser in the main window, on real temporary trees: what a
// listing shows, moving through directories and drives, the keys, the popup
// menu and handing files to the queue.
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "browser/browserpaths.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "compress/queuemodel.h"
#include "controls/speedbutton.h"
#include "platform/directorylist.h"
#include "platform/filename.h"
#include "support/testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using testsupport::ErrorCapture;
using testsupport::WindowFixture;

namespace {

// Folder paths in these tests end with this character, since that is the form currentDir() and the
// path label are compared in.
const QChar kSep = browserpath::separator(browserpath::nativeStyle);

// A temporary tree of folders and files; paths come back native, folders
// with their closing separator. The working directory leaves the tree before
// it is removed (Windows can't remove a process's working directory).
struct Tree
{
    QTemporaryDir tmp;

    // A destructor body runs before the members are destroyed, so the process has left the tree by
    // the time tmp removes it. The tests declare the tree ahead of the window fixture, so the
    // window goes first.
    ~Tree() { QDir::setCurrent(QDir::tempPath()); }

    // An empty sub stands for the tree itself. Pass sub without a closing separator, because one
    // is appended: dir("ut/Maps") ends in a single separator after "Maps".
    QString dir(const QString &sub = {}) const
    {
        return QDir::toNativeSeparators(sub.isEmpty() ? tmp.path() : tmp.filePath(sub)) + kSep;
    }
    QString file(const QString &name) const { return QDir::toNativeSeparators(tmp.filePath(name)); }
    // QVERIFY2 needs a function returning void. A failure is recorded and leaves this helper, but
    // the calling test may still go on.
    void mkdir(const QString &sub) const
    {
        QString why;
        QVERIFY2(testsupport::makePath(tmp.filePath(sub), &why), qPrintable(why));
    }
    // Tests pass names such as "Maps/DM-Deck.unr" without making the folder first, so they count
    // on writeFile to create it. The content is never looked at here.
    void touch(const QString &name) const
    {
        QString why;
        QVERIFY2(testsupport::writeFile(tmp.filePath(name), "pkg", &why), qPrintable(why));
    }
};

// Reads the stored entries, not the text the model displays. The two differ for names that are not
// valid UTF-8, as namesThatAreNoText() shows.
QStringList captions(const FileExplorerList &list)
{
    QStringList out;
    for (int r = 0; r < list.count(); ++r)
        out.append(list.entry(r).caption);
    return out;
}

// The queue's captions are full native paths, so tests compare them with Tree::file() and not with
// bare names.
QStringList queued(const QueueModel &q)
{
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r)
        out.append(q.caption(r));
    return out;
}

// Gives -1 when the caption is not listed, and the first match if there were two. Folders must be
// asked for with their brackets, as in "[Maps]".
int rowOf(const FileExplorerList &list, const QString &caption)
{
    return int(captions(list).indexOf(caption));
}

// Replaces the selection with the given captions, added one at a time in the order given, so a
// test can select in another order than the list's. It goes through the selection model and sends
// no click, so nothing that depends on a click, such as enabling the add button, happens here.
void select(FileExplorerList &list, const QStringList &entries)
{
    list.clearSelection();
    for (const QString &caption : entries) {
        const int row = rowOf(list, caption);
        QVERIFY2(row >= 0, qPrintable(caption));
        list.selectionModel()->select(list.model()->index(row, 0), QItemSelectionModel::Select);
    }
}

QStringList selectedCaptions(const FileExplorerList &list)
{
    QStringList out;
    for (int row : list.selectedRows())
        out.append(list.entry(row).caption);
    return out;
}

// Resolves links, so a temporary path that runs through one still equals the path the system
// reports, and drops the closing separator. A directory that doesn't exist gives an empty string,
// so compare only existing ones.
QString canonical(const QString &dir)
{
    return QDir(dir).canonicalPath();
}

// For tests that send mouse or key events and need the list laid out. A window that isn't exposed
// only causes a warning, and the test then continues.
Tfrm_UZ_main &shown(WindowFixture &f)
{
    Tfrm_UZ_main &w = f.window();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        qWarning("window not exposed");
    return w;
}

// The caption must be listed: otherwise the row is -1, the index is invalid and the point means
// nothing.
QPoint centreOf(const FileExplorerList &list, const QString &caption)
{
    return list.visualRect(list.model()->index(rowOf(list, caption), 0)).center();
}

// As a person does it: press and release, then the second press and its release.
void doubleClickOn(FileExplorerList &list, const QString &caption)
{
    // Worked out once, before any event. Entering a folder replaces the listing, and the caption
    // could no longer be looked up for the later events.
    const QPoint at = centreOf(list, caption);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a partner ending in _data
// once for each row that partner adds. The tests share no members: trees and windows are built
// inside each test.
class TestBrowser : public QObject
{
    Q_OBJECT

private slots:
    void entryShown_data();
    void entryShown();
    void order();
    void emptyDirectory();
    void root();
    void unreadable_data();
    void unreadable();
    void firstDirectoryWithoutSeparator();
    void doubleClick_data();
    void doubleClick();
    void doubleClickWithTheMouse_data();
    void doubleClickWithTheMouse();
    void addSelection_data();
    void addSelection();
    void addStopsAtFileThatVanished();
    void addButtonFollowsClicks();
    void keys_data();
    void keys();
    void driveList();
    void startsOnWorkingDirectoryDrive();
    void namesThatAreNoText_data();
    void namesThatAreNoText();
    void markupInNamesIsText();
};

void TestBrowser::entryShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, folder, link to folder, dangling link
    QTest::addColumn<QString>("caption"); // empty: not listed
    // 2 goes with the package endings in either case, 1 with folders and 0 with other files. Rows
    // with an empty caption also carry 0, but it is not compared.
    QTest::addColumn<int>("image");

    QTest::newRow("package in capitals") << "DM-Deck.UNR" << "file" << "DM-Deck.UNR" << 2;
    QTest::newRow("music") << "Mechanism.umx" << "file" << "Mechanism.umx" << 2;
    QTest::newRow("sounds") << "Announcer.uax" << "file" << "Announcer.uax" << 2;
    QTest::newRow("code") << "Botpack.U" << "file" << "Botpack.U" << 2;
    QTest::newRow("textures") << "Skies.utx" << "file" << "Skies.utx" << 2;
    // The ending may be the whole name: the dot at the start counts like any other.
    QTest::newRow("file named only .u") << ".u" << "file" << ".u" << 2;
    QTest::newRow("plain file") << "readme.txt" << "file" << "readme.txt" << 0;
    QTest::newRow("name without a dot") << "README" << "file" << "README" << 0;
    // Only the part after the last dot is looked at, here "bak", so the "unr" before it doesn't
    // make this a package.
    QTest::newRow("last dot decides") << "DM-Deck.unr.bak" << "file" << "DM-Deck.unr.bak" << 0;
#ifndef Q_OS_WIN // Windows drops a name's closing dot
    QTest::newRow("dot at the end") << "DM-Deck." << "file" << "DM-Deck." << 0;
#endif
    QTest::newRow("compressed package hidden") << "DM-Deck.unr.uz" << "file" << "" << 0;
    QTest::newRow("compressed in capitals hidden") << "X.UZ" << "file" << "" << 0;
    QTest::newRow("hidden file") << ".DM-Secret.unr" << "file" << ".DM-Secret.unr" << 2;
    QTest::newRow("hidden folder") << ".backup" << "folder" << "[.backup]" << 1;
    // Hiding by ending applies to files only. A folder stays listed whatever it is called, and its
    // ending doesn't change its image.
    QTest::newRow("folder named like a compressed file") << "maps.uz" << "folder" << "[maps.uz]" << 1;
    QTest::newRow("folder named like a package") << "Old.unr" << "folder" << "[Old.unr]" << 1;
    // One pair of brackets is put round the name without regard to those it already has.
    QTest::newRow("folder with brackets") << "[maps]" << "folder" << "[[maps]]" << 1;
    QTest::newRow("blanks and accents") << QStringLiteral("Müll Maps") << "folder"
                                        << QStringLiteral("[Müll Maps]") << 1;
#ifndef Q_OS_WIN
    QTest::newRow("link to a folder browsed like one") << "maps-link" << "link to folder" << "[maps-link]" << 1;
    // The link's target is never created, so the image can only come from the link's own name.
    QTest::newRow("dangling link shown as a file") << "gone.unr" << "dangling link" << "gone.unr" << 2;
#endif
}

void TestBrowser::entryShown()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(int, image);
    Tree t;
    if (kind == "file")
        t.touch(name);
    else if (kind == "folder")
        t.mkdir(name);
    else
        QVERIFY(QFile::link(kind == "link to folder" ? QDir::rootPath() : t.tmp.filePath("nowhere"),
                            t.tmp.filePath(name)));
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    w.ListDirectory(t.dir());

    // (A dot-file sorts ahead of "[..]": punctuation comes before the bracket.)
    QStringList shownHere = captions(*w.lv_FileExplorer);
    // "[..]" is listed in any case, so a hidden entry leaves one row and a shown one makes two.
    QCOMPARE(shownHere.size(), caption.isEmpty() ? 1 : 2);
    // The row is looked up and not taken to be 0, because a name such as ".u" comes before "[..]".
    QCOMPARE(w.lv_FileExplorer->entry(rowOf(*w.lv_FileExplorer, "[..]")).image, 1);
    if (!caption.isEmpty()) {
        QVERIFY2(shownHere.contains(caption), qPrintable(shownHere.join(' ')));
        QCOMPARE(w.lv_FileExplorer->entry(rowOf(*w.lv_FileExplorer, caption)).image, image);
    }
    QCOMPARE(w.currentDir(), t.dir());
    QCOMPARE(w.lbl_CurrenDir->text(), t.dir());
    // The label must be at least as wide as its text, or the end of a long path would be cut off.
    QVERIFY(w.lbl_CurrenDir->width() >= w.lbl_CurrenDir->fontMetrics().horizontalAdvance(t.dir()));
    // The compressors started later work in the listed directory.
    QCOMPARE(canonical(platform::workingDirectory()), canonical(t.dir()));
    QVERIFY(errors.reports.isEmpty());
}

void TestBrowser::order()
{
    Tree t;
    for (const char *name : {"music", "Maps"})
        t.mkdir(name);
    // The names are made out of order and in mixed case. Comparing without case puts
    // "dm-deck2.unr" ahead of "Zeta.utx", where plain character codes would put it last.
    // "DM-Deck.unr" precedes it because '.' comes before '2'. "a.uz" is left out as a compressed
    // file.
    for (const char *name : {"dm-deck2.unr", "a.uz", "0readme.txt", "DM-Deck.unr", "Zeta.utx"})
        t.touch(name);
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.ListDirectory(t.dir());
    QCOMPARE(captions(*w.lv_FileExplorer),
             (QStringList{"[..]", "[Maps]", "[music]", "0readme.txt", "DM-Deck.unr", "dm-deck2.unr",
                          "Zeta.utx"}));
}

void TestBrowser::emptyDirectory()
{
    Tree t;
    t.mkdir("Empty");
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    // A folder with nothing in it still offers the way up, unlike one that can't be read, which
    // lists no rows at all.
    w.ListDirectory(t.dir("Empty"));
    QCOMPARE(captions(*w.lv_FileExplorer), QStringList{"[..]"});
}

void TestBrowser::root()
{
    const QString root = QDir::toNativeSeparators(QDir::rootPath());
    WindowFixture f;
    Tfrm_UZ_main &w = shown(f);
    ErrorCapture errors;
    w.ListDirectory(root);
    const QStringList shownHere = captions(*w.lv_FileExplorer);
    QVERIFY(!shownHere.isEmpty());
    QVERIFY(!shownHere.contains("[..]"));
    QVERIFY(!shownHere.contains("[.]"));
    // Created after the first listing, so it counts only what Backspace causes. An unchanged
    // currentDir() alone wouldn't show whether the root had been listed again.
    QSignalSpy listings(w.lv_FileExplorer->model(), &QAbstractItemModel::modelReset);
    w.lv_FileExplorer->setFocus();
    QTest::keyClick(w.lv_FileExplorer, Qt::Key_Backspace);
    QCOMPARE(w.currentDir(), root);
    QCOMPARE(listings.count(), 0);
    QVERIFY(errors.reports.isEmpty());
}

void TestBrowser::unreadable_data()
{
    QTest::addColumn<QString>("place"); // under the tree
    QTest::addColumn<QString>("shown"); // in the bar, relative to the tree

    QTest::newRow("missing directory") << "gone/" << "gone/";
    // The separator is added even though the directory can't be read, so the bar reads the same as
    // in the row above.
    QTest::newRow("missing, written without closing separator") << "gone" << "gone/";
    QTest::newRow("a file taken for a directory") << "notes.txt/" << "notes.txt/";
}

void TestBrowser::unreadable()
{
    QFETCH(QString, place);
    QFETCH(QString, shown);
    Tree t;
    t.touch("notes.txt");
    t.touch("DM-Deck.unr");
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    // A good listing comes first, so that the failed one has rows to clear and a working directory
    // to leave alone.
    w.ListDirectory(t.dir());
    w.ListDirectory(QDir::toNativeSeparators(t.tmp.filePath(place)));

    const QString bar = QDir::toNativeSeparators(t.tmp.filePath(shown));
    QCOMPARE(w.lv_FileExplorer->count(), 0);
    QCOMPARE(w.currentDir(), bar);
    QCOMPARE(w.lbl_CurrenDir->text(), bar);
    QVERIFY(errors.reports.isEmpty());
    QVERIFY(f.dialogs.isEmpty());
    // Failing to make it the working directory is not an error either.
    QCOMPARE(canonical(platform::workingDirectory()), canonical(t.dir()));

    // The window isn't shown in this test, so the key handler is called directly. Going up works
    // from a place that doesn't exist: from "gone/" it leads to the tree, which lists normally.
    w.lv_FileExplorerKeyDown(w.lv_FileExplorer, Qt::Key_Backspace, {});
    QCOMPARE(w.currentDir(), t.dir());
    QCOMPARE(captions(*w.lv_FileExplorer), (QStringList{"[..]", "DM-Deck.unr", "notes.txt"}));
}

// A hand-edited game directory without its closing separator lists that
// directory, not the entries of its parent that begin with its name.
void TestBrowser::firstDirectoryWithoutSeparator()
{
    Tree t;
    t.touch("ut/Maps/DM-Deck.unr");
    // This file and "ut2" both begin with "ut". They would turn up in the listing if the path
    // without its separator were used as a name prefix.
    t.touch("utility.txt");
    t.mkdir("ut2");
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.setUTDir(QDir::toNativeSeparators(t.tmp.filePath("ut")));
    // Kept to check that listing the directory adds the separator to currentDir() only and leaves
    // the configured value as it was.
    const QString utdir = w.utDir();
    w.ListDirectory(w.utDir());
    QCOMPARE(w.currentDir(), t.dir("ut"));
    QCOMPARE(captions(*w.lv_FileExplorer), (QStringList{"[..]", "[Maps]"}));
    QCOMPARE(w.utDir(), utdir);

    select(*w.lv_FileExplorer, {"[Maps]"});
    w.lv_FileExplorerDblClick(w.lv_FileExplorer);
    QCOMPARE(w.currentDir(), t.dir("ut/Maps"));
    select(*w.lv_FileExplorer, {"DM-Deck.unr"});
    w.lv_FileExplorerDblClick(w.lv_FileExplorer);
    QCOMPARE(queued(*w.queue()), QStringList{t.file("ut/Maps/DM-Deck.unr")});
    // Two steps up, from "ut/Maps" to "ut" and then to the tree. A doubled or lost separator along
    // the way would show in the final comparison.
    w.GoToParentDirectory();
    w.GoToParentDirectory();
    QCOMPARE(w.currentDir(), t.dir());
}

void TestBrowser::doubleClick_data()
{
    QTest::addColumn<QStringList>("selected"); // in the order they are selected
    QTest::addColumn<QString>("dir");          // relative to the tree; ".." its parent
    QTest::addColumn<QStringList>("queuedFiles");

    // Selected as b, then a, yet "a.unr" is queued: the row's place in the list decides, not the
    // order of selecting. Just one of the two is handled.
    QTest::newRow("two files: the first in list order")
        << QStringList{"b.txt", "a.unr"} << "" << QStringList{"a.unr"};
    // The folder stands above the file in the list, so it is entered and the selected file is not
    // queued.
    QTest::newRow("folder ahead of a file") << QStringList{"a.unr", "[Maps]"} << "Maps" << QStringList{};
    QTest::newRow("parent ahead of everything")
        << QStringList{"b.txt", "[Maps]", "[..]"} << ".." << QStringList{};
    QTest::newRow("plain file queued like a package") << QStringList{"b.txt"} << "" << QStringList{"b.txt"};
    QTest::newRow("nothing selected") << QStringList{} << "" << QStringList{};
}

void TestBrowser::doubleClick()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, dir);
    QFETCH(QStringList, queuedFiles);
    Tree t;
    t.touch("Maps/DM-Deck.unr");
    t.touch("a.unr");
    t.touch("b.txt");
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    w.ListDirectory(t.dir());
    select(*w.lv_FileExplorer, selected);
    w.lv_FileExplorerDblClick(w.lv_FileExplorer);

    // The result is dereferenced unchecked, which holds because a temporary directory is never the
    // root and so has a parent.
    const QString expectedDir = dir == ".." ? *browserpath::parentDirectory(t.dir())
                                            : dir.isEmpty() ? t.dir() : t.dir(dir);
    QCOMPARE(w.currentDir(), expectedDir);
    QStringList expectedQueue;
    for (const QString &name : queuedFiles)
        expectedQueue.append(t.file(name));
    QCOMPARE(queued(*w.queue()), expectedQueue);
    QVERIFY(errors.reports.isEmpty());
}

void TestBrowser::doubleClickWithTheMouse_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("queuedFile");

    // Only the outer brackets are taken off the caption, so "[[maps]]" leads to the folder
    // "[maps]" and not to "maps".
    QTest::newRow("folder with brackets entered under its own name") << "[[maps]]" << "[maps]" << "";
    QTest::newRow("package queued") << "DM-Deck.unr" << "" << "DM-Deck.unr";
    QTest::newRow("parent") << "[..]" << ".." << "";
}

void TestBrowser::doubleClickWithTheMouse()
{
    QFETCH(QString, caption);
    QFETCH(QString, dir);
    QFETCH(QString, queuedFile);
    Tree t;
    t.touch("[maps]/CTF-Face.unr");
    t.touch("DM-Deck.unr");
    WindowFixture f;
    Tfrm_UZ_main &w = shown(f);
    ErrorCapture errors;
    w.ListDirectory(t.dir());
    doubleClickOn(*w.lv_FileExplorer, caption);

    const QString expectedDir = dir == ".." ? *browserpath::parentDirectory(t.dir())
                                            : dir.isEmpty() ? t.dir() : t.dir(dir);
    QCOMPARE(w.currentDir(), expectedDir);
    // The path alone could be right with the wrong rows, so the file known to be inside the folder
    // is checked too.
    if (dir == "[maps]")
        QCOMPARE(captions(*w.lv_FileExplorer), (QStringList{"[..]", "CTF-Face.unr"}));
    QCOMPARE(queued(*w.queue()), queuedFile.isEmpty() ? QStringList{} : QStringList{t.file(queuedFile)});
    QVERIFY(errors.reports.isEmpty());
}

void TestBrowser::addSelection_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("button") << false;
    QTest::newRow("popup item") << true;
}

void TestBrowser::addSelection()
{
    QFETCH(bool, fromMenu);
    Tree t;
    t.touch("Maps/DM-Deck.unr");
    t.touch("CTF-Face.unr");
    t.touch("readme.txt");
    t.touch("z.utx");
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    w.ListDirectory(t.dir());
    select(*w.lv_FileExplorer, {"readme.txt", "[Maps]", "CTF-Face.unr"});
    // select() sends no click, so the click handler is called by hand to enable the button. A
    // disabled button would ignore click(), and the button row would then queue nothing.
    w.lv_FileExplorerClick(w.lv_FileExplorer);
    QVERIFY(w.btn_AddFile->isEnabled());
    fromMenu ? w.Addfiles1->trigger() : w.btn_AddFile->click();

    // The folder in the selection is passed over without a report, "z.utx" was not selected, and
    // the two files arrive in list order although "readme.txt" was selected first. The selection
    // itself stays as it was.
    QCOMPARE(queued(*w.queue()), (QStringList{t.file("CTF-Face.unr"), t.file("readme.txt")}));
    QCOMPARE(selectedCaptions(*w.lv_FileExplorer), (QStringList{"[Maps]", "CTF-Face.unr", "readme.txt"}));
    QCOMPARE(w.currentDir(), t.dir());
    QVERIFY(errors.reports.isEmpty());
}

// The selection is walked in list order and a file that can't be opened ends
// the walk: those ahead of it are queued, those after it are not.
void TestBrowser::addStopsAtFileThatVanished()
{
    Tree t;
    for (const char *name : {"a.unr", "b.unr", "c.unr"})
        t.touch(name);
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    w.ListDirectory(t.dir());
    select(*w.lv_FileExplorer, {"c.unr", "b.unr", "a.unr"});
    // Removed after the listing, so the row is still there and still selected when the files are
    // added.
    QVERIFY(QFile::remove(t.file("b.unr")));
    // The popup item is triggered because no click has enabled the button at this point.
    w.Addfiles1->trigger();
    // Exactly one report: "c.unr" still exists, but is neither queued nor reported.
    QCOMPARE(errors.reports, QStringList{"Cannot open file " + t.file("b.unr")});
    QCOMPARE(queued(*w.queue()), QStringList{t.file("a.unr")});
}

void TestBrowser::addButtonFollowsClicks()
{
    Tree t;
    t.touch("a.unr");
    t.touch("b.unr");
    WindowFixture f;
    Tfrm_UZ_main &w = shown(f);
    ErrorCapture errors;
    FileExplorerList &list = *w.lv_FileExplorer;
    QWidget *viewport = list.viewport();
    w.ListDirectory(t.dir());
    QVERIFY(!w.btn_AddFile->isEnabled());

    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(list, "a.unr"));
    QVERIFY(w.btn_AddFile->isEnabled());
    // Ctrl with a click takes the only selected row out of the selection, which must disable the
    // button just as clearing it does.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centreOf(list, "a.unr"));
    QVERIFY(list.selectedRows().empty());
    QVERIFY(!w.btn_AddFile->isEnabled());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(list, "b.unr"));
    QVERIFY(w.btn_AddFile->isEnabled());
    // Free space in the list: the selection goes, and the button with it.
    const QPoint free(viewport->width() - 4, viewport->height() - 4);
    // Confirms that the two rows don't reach this corner; otherwise the click below would select a
    // file instead of clearing the selection.
    QVERIFY(!list.indexAt(free).isValid());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, free);
    QVERIFY(list.selectedRows().empty());
    QVERIFY(!w.btn_AddFile->isEnabled());
    // A selection made with the keyboard leaves the button as it is.
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Up);
    QVERIFY(!list.selectedRows().empty());
    QVERIFY(!w.btn_AddFile->isEnabled());

    // A new listing leaves it enabled with nothing selected; pressing it then adds nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(list, "b.unr"));
    QVERIFY(w.btn_AddFile->isEnabled());
    // F5 resets the model, which drops the selection without a click, so the button keeps the
    // state the last click gave it.
    QTest::keyClick(&list, Qt::Key_F5);
    QVERIFY(list.selectedRows().empty());
    QVERIFY(w.btn_AddFile->isEnabled());
    QTest::mouseClick(w.btn_AddFile, Qt::LeftButton);
    QCOMPARE(w.queue()->rowCount(), 0);
    QVERIFY(errors.reports.isEmpty());
}

void TestBrowser::keys_data()
{
    // A key combination in the text form QKeySequence reads, or "menu item" for the popup entry.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("listings");
    QTest::addColumn<QString>("dir"); // "" the tree, ".." its parent

    QTest::newRow("F5 on the list") << "F5" << 1 << "";
    QTest::newRow("F5 with Shift and Ctrl") << "Shift+Ctrl+F5" << 1 << "";
    QTest::newRow("popup item") << "menu item" << 1 << "";
    QTest::newRow("Backspace goes up") << "Backspace" << 1 << "..";
    QTest::newRow("other keys left to the list") << "Down" << 0 << "";
}

void TestBrowser::keys()
{
    QFETCH(QString, how);
    QFETCH(int, listings);
    QFETCH(QString, dir);
    Tree t;
    t.touch("a.unr");
    WindowFixture f;
    Tfrm_UZ_main &w = shown(f);
    ErrorCapture errors;
    FileExplorerList &list = *w.lv_FileExplorer;
    w.ListDirectory(t.dir());
    list.setFocus();
    // Puts the current row on "[..]", so that Down has a known result: row 1.
    list.setCurrentIndex(list.model()->index(0, 0));
    t.touch("b.unr"); // only a new listing shows it
    // Created after the listing above, which would otherwise be counted as one reset too many.
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);

    if (how == "menu item") {
        w.Refreshdirectory1->trigger();
    } else {
        // "Shift+Ctrl+F5" parses to a single combination, and key[0] holds both the key and its
        // modifiers.
        const QKeySequence key = QKeySequence::fromString(how);
        QTest::keyClick(&list, key[0].key(), key[0].keyboardModifiers());
    }
    QCOMPARE(resets.count(), listings);
    QCOMPARE(w.currentDir(), dir == ".." ? *browserpath::parentDirectory(t.dir()) : t.dir());
    // Skipped for Backspace, because the parent is the system's temporary folder and its content
    // isn't known.
    if (dir.isEmpty() && listings == 1)
        QCOMPARE(captions(list), (QStringList{"[..]", "a.unr", "b.unr"}));
    if (how == "Down")
        QCOMPARE(list.currentIndex().row(), 1);
    QVERIFY(errors.reports.isEmpty());
}

void TestBrowser::driveList()
{
    Tree t;
    t.touch("a/in-a.unr");
    t.touch("b/in-b.unr");
    t.touch("elsewhere/x.unr");
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    DriveComboBox &drives = *w.dcb_Drive;
    // Two folders of the tree play the drives. The last argument lies under the first one's root,
    // so drive 0 becomes current, although that "sub" folder is never made.
    drives.setDrives({{t.dir("b"), "b", "B", platform::DriveType::Network}, {t.dir("a"), "a", "", platform::DriveType::Fixed}},
                     t.dir("b") + "sub");
    QCOMPARE(drives.currentIndex(), 0);
    QCOMPARE(drives.currentText(), QStringLiteral("b [B]"));

    // Browsing doesn't move the drive list.
    w.ListDirectory(t.dir("elsewhere"));
    w.EnterDirectory("[..]");
    QCOMPARE(drives.currentIndex(), 0);

    // Choosing the drive it shows (picked again from the open list) lists
    // nothing, even while the browser is elsewhere.
    w.ListDirectory(t.dir("elsewhere"));
    // Sent by hand, as the box does when an entry is picked, because picking the same entry again
    // doesn't change the current index.
    emit drives.activated(0);
    QCOMPARE(w.currentDir(), t.dir("elsewhere"));

    // Another drive: its root is listed.
    drives.setFocus();
    QTest::keyClick(&drives, Qt::Key_Down);
    QCOMPARE(drives.currentIndex(), 1);
    QCOMPARE(w.currentDir(), t.dir("a"));
    // "[..]" appears because this drive's root is an ordinary folder with a parent, unlike the
    // real root tested in root().
    QCOMPARE(captions(*w.lv_FileExplorer), (QStringList{"[..]", "in-a.unr"}));
    w.ListDirectory(t.dir("elsewhere"));
    // The same rule after a change: drive 1 is now the one shown, so choosing it again lists
    // nothing.
    emit drives.activated(1);
    QCOMPARE(w.currentDir(), t.dir("elsewhere"));
    QTest::keyClick(&drives, Qt::Key_Up);
    QCOMPARE(w.currentDir(), t.dir("b"));
}

void TestBrowser::startsOnWorkingDirectoryDrive()
{
    Tree t;
    // Must come before the window is created, because the drive it starts on is what this test
    // looks at.
    QVERIFY(QDir::setCurrent(t.tmp.path()));
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    QVERIFY(w.dcb_Drive->count() > 0);
    const QString root = w.dcb_Drive->currentRoot();
    // Closed with a separator, so that a root written with one still matches when it is the
    // working directory itself.
    const QString cwd = platform::workingDirectory() + kSep;
    QVERIFY2(cwd.startsWith(root, browserpath::nativeStyle == browserpath::PathStyle::Windows
                                      ? Qt::CaseInsensitive
                                      : Qt::CaseSensitive),
             qPrintable(root + " / " + cwd));
}

// Names whose bytes are no UTF-8 (a disk from an old system, a bad copy):
// listed with a stand-in character, and refused with the reason where they
// would be used, since no path names them.
void TestBrowser::namesThatAreNoText_data()
{
    QTest::addColumn<bool>("add");                // the add button; else a double-click
    QTest::addColumn<QByteArrayList>("selected"); // in list order
    QTest::addColumn<QByteArray>("bad");          // the entry refused
    QTest::addColumn<QStringList>("queuedFiles");

    // In UTF-8 the byte E9 starts a three-byte character, so it is invalid when a bracket, a dot
    // or the end of the name follows. Those characters are no hex digits either, so they also end
    // the escape in the literal.
    QTest::newRow("folder entered") << false << QByteArrayList{"[Caf\xe9]"} << QByteArray("Caf\xe9")
                                    << QStringList{};
    QTest::newRow("file queued by double-click")
        << false << QByteArrayList{"b\xe9.unr"} << QByteArray("b\xe9.unr") << QStringList{};
    QTest::newRow("added among others: the walk ends at it")
        << true << QByteArrayList{"a.unr", "b\xe9.unr", "c.unr"} << QByteArray("b\xe9.unr")
        << QStringList{"a.unr"};
}

void TestBrowser::namesThatAreNoText()
{
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16 text");
#else
    QFETCH(bool, add);
    QFETCH(QByteArrayList, selected);
    QFETCH(QByteArray, bad);
    QFETCH(QStringList, queuedFiles);
    Tree t;
    t.touch("a.unr");
    t.touch("c.unr");
    // Made and removed by their bytes: no QString names them.
    struct RawNames
    {
        // The tree's path in the file system's encoding, with its closing separator, so that raw
        // names can be appended directly.
        QByteArray at;
        // Runs before the tree is removed, because this object is declared after it, and also when
        // a check ends the test early. If an entry was never made, its call just fails.
        ~RawNames()
        {
            ::rmdir((at + "Caf\xe9").constData());
            ::unlink((at + "b\xe9.unr").constData());
        }
    } raw{QFile::encodeName(t.dir())};
    QVERIFY(::mkdir((raw.at + "Caf\xe9").constData(), 0755) == 0);
    const int fd = ::open((raw.at + "b\xe9.unr").constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    w.ListDirectory(t.dir());

    // Two forms of the same name: badName is what the entries hold and rows are found by, while
    // shown has replacement characters and is what people see in the list and in reports.
    const QString badName = platform::decodeFileName(bad);
    const QString shown = platform::shownFileName(badName);
    QVERIFY(shown.contains(QChar::ReplacementCharacter));
    // Of the names in the rows, only the folder's has no dot.
    const bool folder = !bad.contains('.');
    const int row = rowOf(*w.lv_FileExplorer, folder ? "[" + badName + "]" : badName);
    QVERIFY(row >= 0);
    QCOMPARE(w.lv_FileExplorer->model()->index(row, 0).data().toString(),
             folder ? "[" + shown + "]" : shown);

    QStringList captionsToSelect;
    for (const QByteArray &name : selected)
        captionsToSelect.append(platform::decodeFileName(name));
    select(*w.lv_FileExplorer, captionsToSelect);
    // The handlers are called directly, so the state of the button doesn't matter. The guard is
    // wrapped round the call here, and the refusal must then arrive in errors.reports.
    errorreport::guard([&] {
        add ? w.btn_AddFileClick(w.btn_AddFile) : w.lv_FileExplorerDblClick(w.lv_FileExplorer);
    });

    // Both reports give the full path with the displayable name. A folder's path keeps its closing
    // separator.
    const QString report = folder
        ? "The folder name is not valid UTF-8 and can't be opened:\n" + t.dir() + shown + kSep
            + "\nRename the folder to use it."
        : "The file name is not valid UTF-8 and can't be used:\n" + t.file(shown)
            + "\nRename the file to use it.";
    QCOMPARE(errors.reports, QStringList{report});
    // The refusal comes before anything changes: the browser stays where it was, and so does the
    // label.
    QCOMPARE(w.currentDir(), t.dir());
    QCOMPARE(w.lbl_CurrenDir->text(), t.dir());
    QStringList expectedQueue;
    for (const QString &name : queuedFiles)
        expectedQueue.append(t.file(name));
    QCOMPARE(queued(*w.queue()), expectedQueue);
#endif
}

// A name is shown as written: a folder named "<b>Maps" shows those characters
// (a name can't hold the slash of "</b>").
void TestBrowser::markupInNamesIsText()
{
#ifdef Q_OS_WIN
    QSKIP("Windows names can't hold < or >");
#else
    Tree t;
    // Read as markup, "<b>" would vanish and "&amp;" would turn into "&", so either one would
    // alter the texts compared below.
    t.touch("<b>Maps/DM-&amp;.unr");
    WindowFixture f;
    Tfrm_UZ_main &w = shown(f);
    ErrorCapture errors;
    w.ListDirectory(t.dir());
    select(*w.lv_FileExplorer, {"[<b>Maps]"});
    w.lv_FileExplorerDblClick(w.lv_FileExplorer);
    const QString dir = t.dir("<b>Maps");
    QCOMPARE(w.currentDir(), dir);
    QCOMPARE(w.lbl_CurrenDir->text(), dir);
    // A QLabel left on automatic format would take a path containing a tag for rich text.
    QCOMPARE(w.lbl_CurrenDir->textFormat(), Qt::PlainText);
    // Sized to the characters, not to a bold "Maps".
    QVERIFY(w.lbl_CurrenDir->width() >= w.lbl_CurrenDir->fontMetrics().horizontalAdvance(dir));
    QCOMPARE(captions(*w.lv_FileExplorer), (QStringList{"[..]", "DM-&amp;.unr"}));
    QVERIFY(errors.reports.isEmpty());
#endif
}

// Supplies main() with an application object and runs the slots above. The class is declared in a
// source file, so its generated meta-object code has to be included below.
QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
