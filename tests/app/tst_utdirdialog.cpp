/*
 * Tests choosing the game folder, from the main window's button through the browse dialog to the
 * stored utDir(). Most tests build a folder in a temporary directory, install an answerDialog
 * callback on the window fixture and click the button; the callback moves the tree selection,
 * records what the dialog shows and returns the result code that closes it. The checks follow
 * after the click. The dialog object belongs to the window and is reused, so its OK state and
 * status text carry over between openings. Two tests use a BrowseDirectoryDialog of their own,
 * without the main window.
 */
#include "app/browsedirectorydialog.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "controls/speedbutton.h"
#include "support/realgame.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileSystemModel>
#include <QScreen>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace {

const QString kFound = QStringLiteral("Unreal Tournament base directory found.");
const QString kNotFound = QStringLiteral("This is NOT the Unreal Tournament base directory.");

// Copy of the dialog's visible state, taken inside the callback so that it can be compared after
// the dialog has closed.
struct Seen
{
    bool okEnabled = false;
    QString status;
    QString selection;
};

// The fixture hands over a plain QDialog; the assertion stops a debug build if some other dialog
// has opened.
BrowseDirectoryDialog &asFolderDialog(QDialog &dialog)
{
    auto *d = qobject_cast<BrowseDirectoryDialog *>(&dialog);
    Q_ASSERT(d);
    return *d;
}

// Moves the dialog's selection to `path` as a click in its tree would.
void moveTo(BrowseDirectoryDialog &dialog, const QString &path)
{
    auto *model = qobject_cast<QFileSystemModel *>(dialog.tree()->model());
    // An empty path becomes an invalid index, which leaves the tree without a current item. A path
    // that is not empty must exist, or the model has no index for it.
    const QModelIndex index = path.isEmpty() ? QModelIndex() : model->index(path);
    Q_ASSERT(path.isEmpty() || index.isValid());
    dialog.tree()->setCurrentIndex(index);
}

Seen seen(const BrowseDirectoryDialog &dialog)
{
    return {dialog.isOkEnabled(), dialog.statusText(), dialog.selection()};
}

// A folder with the game's compressor laid out as `layout` says: a program
// that runs here (an executable script outside Windows); a Windows program
// with a leading "MZ:"; a folder for a closing "/"; nothing when empty.
void makeGameDir(const QString &base, const QString &layout)
{
    // The closing slash is tested first, so "System/UCC.exe/" makes a folder of that name and not
    // a file.
    if (layout.endsWith('/')) {
        QVERIFY(QDir().mkpath(base + '/' + layout));
    } else if (layout.startsWith("MZ:")) {
        // mid(3) drops the "MZ:" mark: "MZ:System/UCC.exe" writes System/UCC.exe with "MZ" as its
        // content and without setting the execute bit.
        QVERIFY(testsupport::writeFile(base + '/' + layout.mid(3), "MZ"));
    } else if (!layout.isEmpty()) {
        const QString path = base + '/' + layout;
#ifdef Q_OS_WIN
        QVERIFY(testsupport::writeFile(path, "MZ"));
#else
        QVERIFY(testsupport::writeFile(path, "#!/bin/sh\n"));
        // Adds the owner's execute bit to the permissions already there; without it the script
        // would not count as a program that runs.
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
#endif
    } else {
        QVERIFY(QDir().mkpath(base));
    }
}

// Sets PATH for as long as it lives.
class PathSetting
{
public:
    // The old value is saved before the new one is set. PATH belongs to the whole process, so the
    // destructor has to put it back before later rows and tests run.
    explicit PathSetting(const QString &path) : m_old(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathSetting() { qputenv("PATH", m_old); }
    // A copy would restore PATH a second time, at the end of its own life.
    PathSetting(const PathSetting &) = delete;
    PathSetting &operator=(const PathSetting &) = delete;

private:
    QByteArray m_old;
};

} // namespace

class TestUTDirDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, and
    // cleanup() also after a failure, so captured errors do not pass from one row to the next.
    void init() { m_errors = std::make_unique<testsupport::ErrorCapture>(); }
    void cleanup() { m_errors.reset(); }

    void captionTitleAndFirstState();
    void selectionChecked_data();
    void selectionChecked();
    void itemWithoutPathChangesNothing();
    void stateCarriedIntoNextOpening();
    void okSetsUTDirAndPreselectsItNextTime();
    void cancelLeavesUTDir();
    void directoriesOnly();
    void longStatusElided();
    void centredOnScreen();
    void realGameDirectoryAccepted();

private:
    std::unique_ptr<testsupport::ErrorCapture> m_errors;
};

void TestUTDirDialog::captionTitleAndFirstState()
{
    testsupport::WindowFixture fx;
    Tfrm_UZ_main &win = fx.create();
    Seen first;
    // The callback fills a local by reference, so the click must come after this assignment and
    // the checks after the click.
    fx.answerDialog = [&](QDialog &d) {
        first = seen(asFolderDialog(d));
        return int(QDialog::Rejected);
    };
    win.btn_UTdir->click();
    QCOMPARE(fx.dialogs.size(), 1);
    QCOMPARE(fx.dialogs[0].title, "Unreal Tournament Base Directory");
    QCOMPARE(win.dbd_UTDir->titleText(), "Select the Unreal Tournament base directory");
    // Before the first check: OK enabled, a single blank, nothing preselected.
    QVERIFY(first.okEnabled);
    QCOMPARE(first.status, " ");
    QCOMPARE(first.selection, QString());
}

void TestUTDirDialog::selectionChecked_data()
{
    QTest::addColumn<QString>("layout");   // under the picked folder
    QTest::addColumn<bool>("wine");        // a Wine on PATH (only PATH's folders count)
    QTest::addColumn<bool>("found");
    // Outside Windows, makeGameDir() writes this file as an executable script, so it is accepted
    // without Wine despite its name.
    QTest::newRow("game directory") << "System/UCC.exe" << false << true;
    // Matters on case-sensitive file systems, where "system/ucc.exe" and "System/UCC.exe" are
    // different files.
    QTest::newRow("game directory in lower case") << "system/ucc.exe" << false << true;
    QTest::newRow("not a game directory") << "" << false << false;
    QTest::newRow("system folder without ucc.exe") << "System/Core.u" << false << false;
    QTest::newRow("ucc.exe is a directory") << "System/UCC.exe/" << false << false;
#ifndef Q_OS_WIN
    // Windows has no Wine to ask for: these are for elsewhere.
    QTest::newRow("copied Windows install with Wine") << "MZ:System/UCC.exe" << true << true;
    QTest::newRow("copied Windows install without Wine") << "MZ:System/UCC.exe" << false << false;
    // The amd64 program counts as found on an x86-64 machine, so the row is left out on others.
    if (QSysInfo::currentCpuArchitecture() == "x86_64")
        QTest::newRow("as the community installer lays it out") << "System64/ucc-bin-amd64" << false << true;
#endif
}

void TestUTDirDialog::selectionChecked()
{
    QFETCH(QString, layout);
    QFETCH(bool, wine);
    QFETCH(bool, found);
    testsupport::WindowFixture fx;
    QTemporaryDir root;
    const QString picked = root.filePath("UT");
    makeGameDir(picked, layout);
#ifndef Q_OS_WIN
    // The layout "wine" yields an executable script at bin/wine under the temporary root, enough
    // for a lookup on PATH to find.
    if (wine)
        makeGameDir(root.filePath("bin"), "wine");
    // PATH is reduced to this one folder, even when it was not created. A Wine installed on the
    // test machine therefore cannot turn the "without Wine" row into a find. The object lives to
    // the end of the test and so covers the click.
    PathSetting path(root.filePath("bin"));
#else
    Q_UNUSED(wine);
#endif
    Tfrm_UZ_main &win = fx.create();
    Seen after;
    fx.answerDialog = [&](QDialog &d) {
        moveTo(asFolderDialog(d), picked);
        after = seen(asFolderDialog(d));
        return int(QDialog::Rejected);
    };
    win.btn_UTdir->click();
    QCOMPARE(after.okEnabled, found);
    QCOMPARE(after.status, found ? kFound : kNotFound);
    // The selection has native separators and no closing one, unlike utDir().
    QCOMPARE(after.selection, QDir::toNativeSeparators(picked));
}

void TestUTDirDialog::itemWithoutPathChangesNothing()
{
    testsupport::WindowFixture fx;
    QTemporaryDir root;
    Tfrm_UZ_main &win = fx.create();
    Seen afterNoPath;
    fx.answerDialog = [&](QDialog &d) {
        // The first move switches OK off and sets the "not" text; the second must leave both as
        // they are.
        moveTo(asFolderDialog(d), root.path());   // not a game directory
        moveTo(asFolderDialog(d), QString());     // an item without a path
        afterNoPath = seen(asFolderDialog(d));
        return int(QDialog::Rejected);
    };
    win.btn_UTdir->click();
    QVERIFY(!afterNoPath.okEnabled);
    QCOMPARE(afterNoPath.status, kNotFound);

    // Now the handler is called directly from the opposite state, OK on and "found". Together with
    // the first half, this shows that an empty path neither clears nor sets anything.
    win.dbd_UTDir->setOkEnabled(true);
    win.dbd_UTDir->setStatusText(kFound);
    win.dbd_UTDirSelChanged(win.dbd_UTDir, QString());
    QVERIFY(win.dbd_UTDir->isOkEnabled());
    QCOMPARE(win.dbd_UTDir->statusText(), kFound);
}

void TestUTDirDialog::stateCarriedIntoNextOpening()
{
    testsupport::WindowFixture fx;
    QTemporaryDir root;
    Tfrm_UZ_main &win = fx.create();
    QList<Seen> atOpening;
    fx.answerDialog = [&](QDialog &d) {
        atOpening.append(seen(asFolderDialog(d)));
        // Only the first opening moves the selection. What the second one records was left by the
        // first, even though that was cancelled.
        if (atOpening.size() == 1)
            moveTo(asFolderDialog(d), root.path());
        return int(QDialog::Rejected);
    };
    win.btn_UTdir->click();
    win.btn_UTdir->click();
    QCOMPARE(atOpening.size(), 2);
    QVERIFY(atOpening[0].okEnabled);
    QVERIFY(!atOpening[1].okEnabled);
    QCOMPARE(atOpening[1].status, kNotFound);
}

void TestUTDirDialog::okSetsUTDirAndPreselectsItNextTime()
{
    testsupport::WindowFixture fx;
    QTemporaryDir root;
    const QString game = root.filePath("UnrealTournament");
    makeGameDir(game, "System/UCC.exe");
    Tfrm_UZ_main &win = fx.create();
    QList<Seen> atOpening;
    fx.answerDialog = [&](QDialog &d) {
        atOpening.append(seen(asFolderDialog(d)));
        // The second opening picks nothing and accepts whatever is preselected.
        if (atOpening.size() == 1)
            moveTo(asFolderDialog(d), game);
        return int(QDialog::Accepted);
    };
    win.btn_UTdir->click();
    // The stored directory ends with a separator: picking ".../UnrealTournament" gives
    // ".../UnrealTournament/" on Linux.
    const QString expected = QDir::toNativeSeparators(game) + QDir::separator();
    QCOMPARE(win.utDir(), expected);

    // The next opening starts on the chosen folder, checked again.
    win.dbd_UTDir->setOkEnabled(false);
    win.btn_UTdir->click();
    QCOMPARE(atOpening[1].selection, QDir::toNativeSeparators(game));
    // OK was switched off by hand before this opening, so finding it on proves that the folder was
    // checked again and the old state not merely kept.
    QVERIFY(atOpening[1].okEnabled);
    QCOMPARE(atOpening[1].status, kFound);
    QCOMPARE(win.utDir(), expected);
}

void TestUTDirDialog::cancelLeavesUTDir()
{
    testsupport::WindowFixture fx;
    QTemporaryDir root;
    const QString game = root.filePath("UT");
    makeGameDir(game, "System/UCC.exe");
    Tfrm_UZ_main &win = fx.create();
    win.setUTDir(QStringLiteral("C:\\Before\\"));
    // Shows that the folder was accepted before cancelling, so the unchanged utDir() is due to the
    // cancel and not to a failed check.
    bool okWasEnabled = false;
    fx.answerDialog = [&](QDialog &d) {
        moveTo(asFolderDialog(d), game);
        okWasEnabled = asFolderDialog(d).isOkEnabled();
        return int(QDialog::Rejected);
    };
    win.btn_UTdir->click();
    QVERIFY(okWasEnabled);
    QCOMPARE(win.utDir(), "C:\\Before\\");
}

// Files are not offered, only folders.
void TestUTDirDialog::directoriesOnly()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkdir("Maps"));
    QVERIFY(testsupport::writeFile(root.filePath("UnrealTournament.ini"), "x"));
    BrowseDirectoryDialog dialog;
    dialog.setSelection(root.path());
    auto *model = qobject_cast<QFileSystemModel *>(dialog.tree()->model());
    // Created before fetchMore(), so that a quick load cannot finish unnoticed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    const QModelIndex dir = model->index(root.path());
    model->fetchMore(dir);
    // QFileSystemModel reads folders in the background. The folder may also have been loaded by
    // setSelection() already, so either rows or the signal end the wait.
    QTRY_VERIFY(model->rowCount(dir) > 0 || !loaded.isEmpty());
    // The folder holds one subfolder and one file; a single row means that the file was filtered
    // out.
    QTRY_COMPARE(model->rowCount(dir), 1);
    QCOMPARE(model->fileName(model->index(0, 0, dir)), "Maps");
}

void TestUTDirDialog::longStatusElided()
{
    BrowseDirectoryDialog dialog;
    dialog.show();
    // How much text fits depends on the laid-out width, so the dialog has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString longText = QString(400, QLatin1Char('x'));
    dialog.setStatusText(longText);
    // statusText() keeps all 400 characters; shownStatusText() gives the shortened form, ending in
    // an ellipsis (U+2026).
    QCOMPARE(dialog.statusText(), longText);
    const QString shown = dialog.shownStatusText();
    QVERIFY(shown.size() < longText.size());
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // The long text must be cut to fit and not widen the dialog.
    QVERIFY(dialog.width() < 1000);
    dialog.setStatusText(kFound);
    QCOMPARE(dialog.shownStatusText(), kFound);
}

void TestUTDirDialog::centredOnScreen()
{
    testsupport::WindowFixture fx;
    Tfrm_UZ_main &win = fx.create();
    // In the corner, the window's own centre lies away from the screen's, so centring on the
    // window instead would normally show.
    win.move(0, 0);
    win.show();
    BrowseDirectoryDialog &dialog = *win.dbd_UTDir;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The distance checked below is the horizontal plus the vertical offset: 5 across and 20 down
    // make 25 and pass. The check is repeated for a while because window systems may place a
    // window after it is shown.
    const QPoint screenCentre = win.screen()->availableGeometry().center();
    // The window frame's title bar may shift it a little.
    QTRY_VERIFY2((dialog.frameGeometry().center() - screenCentre).manhattanLength() < 40,
                 qPrintable(QStringLiteral("dialog at %1,%2, screen centre %3,%4")
                                .arg(dialog.frameGeometry().center().x())
                                .arg(dialog.frameGeometry().center().y())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));
    dialog.hide();
}

// The game as its Linux players have it, with its real compressor.
void TestUTDirDialog::realGameDirectoryAccepted()
{
    RealGame game;
    // Without the game, or on another processor, the test is reported as skipped and not as
    // failed.
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    if (QSysInfo::currentCpuArchitecture() != "x86_64")
        QSKIP("the game's compressor at hand is built for x86-64");
    testsupport::WindowFixture fx;
    Tfrm_UZ_main &win = fx.create();
    Seen after;
    fx.answerDialog = [&](QDialog &d) {
        moveTo(asFolderDialog(d), game.dir());
        after = seen(asFolderDialog(d));
        return int(QDialog::Accepted);
    };
    win.btn_UTdir->click();
    QVERIFY(after.okEnabled);
    QCOMPARE(after.status, kFound);
    QCOMPARE(win.utDir(), QDir::toNativeSeparators(game.dir()) + QDir::separator());
}

QTEST_MAIN(TestUTDirDialog)
#include "tst_utdirdialog.moc"
