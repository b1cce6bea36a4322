/*
 * Checks the list of files waiting to be compressed, from the moment paths are dropped or added to
 * what the list, its footer and its buttons show. Most tests make a window and a temporary folder
 * of files, feed paths in through AddFileToQueue() or WMDropFiles(), and compare the captions and
 * texts the queue model then gives. Where a window adds nothing, the model or the caption cutting
 * is called directly. The test class holds no data of its own, so no test depends on what another
 * left behind. Local objects are declared so that the files go before the window does.
 */
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "compress/queuemodel.h"
#include "compress/queueview.h"
#include "compress/verification.h"
#include "controls/speedbutton.h"
#include "platform/filename.h"
#include "support/testsupport.h"
#include "support/nonregular.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <random>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using testsupport::ErrorCapture;
using testsupport::WindowFixture;

namespace {

// Reads the captions from the top row down, so one comparison with a list checks which files are
// queued, how many there are and in what order.
QStringList captions(const QueueModel &q)
{
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r)
        out.append(q.caption(r));
    return out;
}

// A folder of files for a test, named as the test asks; paths come back
// native. `why` says why the last file that failed couldn't be made.
struct Files
{
    // QTemporaryDir deletes the folder and what is in it when this struct is destroyed, so a path
    // from make() or path() is good only as long as its Files object lives.
    QTemporaryDir dir;
    QString why;
    // The default content is seven bytes long, which is where the "7" comes from that several
    // tests expect as the size before. A failure to write is only noted in `why`; tests with
    // unusual names check it themselves.
    QString make(const QString &name, const QByteArray &bytes = "package")
    {
        const QString p = dir.filePath(name);
        testsupport::writeFile(p, bytes, &why);
        return QDir::toNativeSeparators(p);
    }
    // Creates nothing. It serves for names that must stay missing, for links made by other means,
    // and for finding again a file that make() wrote.
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir.filePath(name)); }
};

// Makes exactly these rows the selection. Each select() below adds to what is already selected, so
// without the clearing first a row left from an earlier selection would remain.
void selectRows(Tfrm_UZ_main &w, const QList<int> &rows)
{
    w.lv_Files->clearSelection();
    for (int r : rows)
        w.lv_Files->selectionModel()->select(w.lv_Files->model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// Qt Test pairs the slots by name: a slot ending in _data fills a table, and the slot of the same
// name without the ending then runs once for each row of it, reading the columns with QFETCH. The
// names and types in QFETCH therefore have to match addColumn() in the _data slot.
class TestQueue : public QObject
{
    Q_OBJECT

private slots:
    void duplicateInOtherCase();
    void oneFileByTwoPaths_data();
    void oneFileByTwoPaths();
    void dropIsSorted();
    void dropEndsAtFirstFailure_data();
    void dropEndsAtFirstFailure();
    void dropThroughTheToolkit_data();
    void dropThroughTheToolkit();
    void dropWhileDisabled();
    void names_data();
    void names();
    void sizes_data();
    void sizes();
    void remove_data();
    void remove();
    void removeAll_data();
    void removeAll();
    void deleteKey_data();
    void deleteKey();
    void buttonsFollowQueue();
    void bracketedAddsKeepOrderAndSelection();
    void footerFitsItsLabel_data();
    void footerFitsItsLabel();
    void rowLook_data();
    void rowLook();
    void elidedPath_data();
    void elidedPath();
    void captionAndState_data();
    void captionAndState();
    void rowInItsCell_data();
    void rowInItsCell();
    void numbers_data();
    void numbers();
};

void TestQueue::duplicateInOtherCase()
{
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    const QString p = files.make("DM-Deck.unr");
    w.AddFileToQueue(p);
    w.AddFileToQueue(p);
#ifdef Q_OS_WIN
    // One file whatever the letter case: the others are the same file again.
    w.AddFileToQueue(p.toUpper());
    // With the two spellings above and this one, the path has been added four times, and one row
    // is expected, captioned with the spelling that came first.
    w.AddFileToQueue(p.toLower());
    QCOMPARE(captions(*w.queue()), QStringList{p});
#else
    // Letter case makes another file here: both are queued.
    const QString other = files.make("dm-deck.unr");
    // Added second but expected first: between names that differ only in letter case, the lower
    // case one sorts ahead. The list is thus in sorted order even when files are added one at a
    // time.
    w.AddFileToQueue(other);
    QCOMPARE(captions(*w.queue()), (QStringList{other, p}));
#endif
    // A path that is queued already is passed over quietly; it is not treated as a failure to
    // open.
    QVERIFY(errors.reports.isEmpty());
}

void TestQueue::oneFileByTwoPaths_data()
{
    // The other path to Maps/DM-Twin.unr: "hard link" (Hard.unr), "symlink"
    // (Link.unr), "folder symlink" (MapsLink/DM-Twin.unr), "copy" (a file of
    // the same bytes: another file).
    QTest::addColumn<QString>("other");
    // Says which of the two paths the queue gets first. The row that stays is the one given first,
    // whether that is the real name or the link, so both orders are tried.
    QTest::addColumn<bool>("otherFirst");
    QTest::addColumn<QString>("how"); // "drop" (both in one drop), "adds" (one after the other),
                                      // "removed between" (the first removed before the second is added)

    QTest::newRow("a hard link, in one drop") << "hard link" << false << "drop";
    QTest::newRow("a hard link, added after") << "hard link" << false << "adds";
    QTest::newRow("a hard link given first: it stays") << "hard link" << true << "drop";
    // After the first path is removed, the second must be accepted. Being the same file counts
    // only against rows that are in the queue now, not against files that were in it earlier.
    QTest::newRow("a hard link, the first path removed between") << "hard link" << false << "removed between";
#ifndef Q_OS_WIN
    QTest::newRow("a symlink to the file, in one drop") << "symlink" << false << "drop";
    QTest::newRow("a symlink to its folder, added after") << "folder symlink" << false << "adds";
    QTest::newRow("a symlink to its folder given first: it stays") << "folder symlink" << true << "adds";
#endif
    QTest::newRow("a copy of its bytes is another file") << "copy" << false << "drop";
}

// One file by two paths used to be queued twice, compressed twice at once
// (the two compressors deleting each other's good .uz) and counted twice.
// Now the second path is left out, silently, as a path queued twice is.
void TestQueue::oneFileByTwoPaths()
{
    QFETCH(QString, other);
    QFETCH(bool, otherFirst);
    QFETCH(QString, how);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    const QString original = files.make("Maps/DM-Twin.unr");
    QString second;
    if (other == QLatin1String("hard link")) {
        second = files.path("Hard.unr");
#ifdef Q_OS_WIN
        // CreateHardLinkW takes the new name first and the existing file second, the other way
        // round from link() in the branch below. Swapping them would fail, as the new name doesn't
        // exist yet.
        QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(second.utf16()),
                                reinterpret_cast<const wchar_t *>(original.utf16()), nullptr));
#else
        // link() wants the existing file first, then the new name. Both are passed as the bytes
        // the file system uses, and 0 means success.
        QCOMPARE(::link(QFile::encodeName(original).constData(), QFile::encodeName(second).constData()), 0);
#endif
    } else if (other == QLatin1String("symlink")) {
        second = files.path("Link.unr");
        QVERIFY(QFile::link(original, second));
    } else if (other == QLatin1String("folder symlink")) {
        // The folder Maps exists by now because the file was made inside it. The link leads to the
        // folder, so the file's own entry is not a link: only a folder further up its path
        // differs.
        QVERIFY(QFile::link(files.path("Maps"), files.path("MapsLink")));
        second = files.path("MapsLink/DM-Twin.unr");
    } else {
        second = files.make("Copy/DM-Twin.unr");
    }
    const QString firstGiven = otherFirst ? second : original;
    const QString secondGiven = otherFirst ? original : second;

    if (how == QLatin1String("drop")) {
        w.WMDropFiles({firstGiven, secondGiven});
    } else {
        w.AddFileToQueue(firstGiven);
        if (how == QLatin1String("removed between")) {
            w.Removeallfiles1Click(w.Removeallfiles1);
            QCOMPARE(w.queue()->rowCount(), 0);
        }
        w.AddFileToQueue(secondGiven);
    }
    // One row is expected, holding the path given first. When the queue was emptied in between,
    // the first path is gone and the second one is what remains.
    QStringList expected{how == QLatin1String("removed between") ? secondGiven : firstGiven};
    if (other == QLatin1String("copy"))
        expected = QStringList{second, original}; // Copy/ sorts before Maps/
    QCOMPARE(captions(*w.queue()), expected);
    QVERIFY(errors.reports.isEmpty());
}

// Drops four names out of order and expects them sorted without regard to letter case, the bracket
// ahead of letters. Plain byte order would give another result: "D" is 0x44, "[" is 0x5B and "c"
// is 0x63, so DM-Deck.unr would come first, then [maps], then ctf-face.unr. The same name in a
// plain sort would show the difference at once.
void TestQueue::dropIsSorted()
{
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    const QString c = files.make("ctf-face.unr"), a = files.make("[maps]/a.unr"),
                  b = files.make("DM-Deck.unr"), d = files.make("dm-deck2.unr");
    QVERIFY(!w.btn_Gromble->isEnabled());
    w.WMDropFiles({c, d, a, b});
    QCOMPARE(captions(*w.queue()), (QStringList{a, c, b, d}));
    QVERIFY(w.btn_Gromble->isEnabled());
    for (int r = 0; r < 4; ++r) {
        // Seven bytes is the default content of make(). The sizes after and the ratio stay blank
        // until a row has an outcome.
        QCOMPARE(w.queue()->text(r, QueueModel::Before), QStringLiteral("7"));
        QCOMPARE(w.queue()->text(r, QueueModel::After), QString());
        QCOMPARE(w.queue()->text(r, QueueModel::Ratio), QString());
    }
}

void TestQueue::dropEndsAtFirstFailure_data()
{
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("kind");   // what stands there: made by nonregular::make(), or "" for nothing
    QTest::addColumn<QString>("reason"); // the message's second line
    QTest::newRow("directory") << "Maps" << "folder" << "";
    QTest::newRow("vanished file") << "gone.unr" << "" << "";
    QTest::newRow("empty name") << "" << "" << "";
    QTest::newRow("a FIFO: named, never waited on") << "pipe.unr" << "FIFO" << "It is a FIFO, not a file.";
    QTest::newRow("a socket") << "socket.unr" << "socket" << "It is a socket, not a file.";
    QTest::newRow("a device") << "null.unr" << "device" << "It is a device, not a file.";
}

// Drops z, a, the bad path and m, in that order. The files ahead of the failure stay queued, in
// sorted order, while m, which comes after it, is never added though it is a good file. Exactly
// one report is expected.
void TestQueue::dropEndsAtFirstFailure()
{
    QFETCH(QString, bad);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    const QString z = files.make("z.unr"), a = files.make("a.unr"), m = files.make("m.unr");
    // The empty name has to reach the queue as an empty path. Passed through files.path(), it
    // would turn into the temporary folder instead and test the same thing as the directory row.
    const QString badPath = bad.isEmpty() ? QString() : files.path(bad);
    if (!kind.isEmpty()) {
        // Making a socket, a FIFO or a device may not be possible where the test runs. make() then
        // returns the reason, and the row is skipped rather than failed.
        if (const QString why = nonregular::make(kind, badPath); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a queue
    // that tried to read one could hang the test. This guard must exist before the drop, and the
    // check at the end demands that it never had to step in.
    nonregular::FifoRescue rescue(badPath, std::chrono::seconds(20));
    // As the toolkit delivers it: under the general error report.
    errorreport::guard([&] { w.WMDropFiles({z, a, badPath, m}); });
    const QString message = QStringLiteral("Cannot open file %1").arg(badPath);
    // The reason, where the row has one, stands on a line of its own below the path. For the empty
    // name the message ends right after "file ", as there is no path to put in.
    QCOMPARE(errors.reports, QStringList{reason.isEmpty() ? message : message + '\n' + reason});
    QCOMPARE(captions(*w.queue()), (QStringList{a, z}));
    QVERIFY2(!rescue.rescued(), "waited on the FIFO");
}

void TestQueue::dropThroughTheToolkit_data()
{
    QTest::addColumn<QByteArray>("bad"); // the dropped name that fails, as bytes
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("report"); // %1: the path as shown

    QTest::newRow("missing file") << QByteArray("missing.u") << false << "Cannot open file %1";
#ifndef Q_OS_WIN
    // The byte 0xE9 opens a three-byte sequence in UTF-8, but a plain "." follows it, so the name
    // can't be decoded. The file does exist, which shows that the name itself is reported and not
    // a missing file.
    QTest::newRow("name not UTF-8")
        << QByteArray("Caf\xe9.u") << true
        << "The file name is not valid UTF-8 and can't be used:\n%1\nRename the file to use it.";
#endif
}

// As a file manager drops: the names as a text/uri-list. The failure is shown
// once the drop has returned, so the file manager isn't held up by the box.
void TestQueue::dropThroughTheToolkit()
{
    QFETCH(QByteArray, bad);
    QFETCH(bool, exists);
    QFETCH(QString, report);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ErrorCapture errors;
    const QString b = files.make("b.umx");
    files.make("a.uax"); // dropped after the failing name: not offered
    // The folder is percent-encoded as a URL once, and the encoded file names are appended to it
    // below. The slash has to be added because the folder's path comes without one.
    const QByteArray folder = QUrl::fromLocalFile(files.dir.path()).toEncoded() + '/';
#ifdef Q_OS_WIN
    Q_UNUSED(exists);
#else
    // Made and removed by its bytes: no QString names it.
    struct RawName
    {
        QByteArray path;
        // Runs before the temporary folder is removed, because locals are destroyed in reverse
        // order and this one is declared after `files`. It also runs when a check fails and the
        // test returns early. When the file was never made, unlink() fails and nothing happens.
        ~RawName() { ::unlink(path.constData()); }
    } raw{QFile::encodeName(files.dir.path()) + '/' + bad};
    if (exists) {
        const int fd = ::open(raw.path.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
#endif
    QMimeData mime;
    // A uri-list has one URL per line, each ended by CR and LF. The failing name is encoded from
    // its raw bytes, so 0xE9 travels as "Caf%E9.u" and no text conversion touches it on the way.
    mime.setData(QStringLiteral("text/uri-list"),
                 folder + "b.umx\r\n" + folder + bad.toPercentEncoding() + "\r\n" + folder + "a.uax\r\n");
    const QPoint at(300, 250);
    // The events only point to the mime data and the test keeps it, so it has to outlive both of
    // them. The drag enter comes first, as in a real drag, where a window that refuses it gets no
    // drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(captions(*w.queue()), QStringList{b});
    // This must stand directly after the drop, before events are processed again: the good file is
    // already queued and nothing is reported yet. QTRY_COMPARE below runs the event loop until the
    // report arrives or its time is up.
    QVERIFY(errors.reports.isEmpty());
    // The report is expected to show the name in its displayable form, so the raw bytes go through
    // the same two conversions here before they are put into the message.
    const QString shown = files.path(platform::shownFileName(platform::decodeFileName(bad)));
    QTRY_COMPARE(errors.reports, QStringList{report.arg(shown)});
    QCOMPARE(captions(*w.queue()), QStringList{b});
}

// While the list is disabled, a drop is ignored as a whole. The good file is not queued, and the
// missing one, which would be reported otherwise, causes no message.
void TestQueue::dropWhileDisabled()
{
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    w.lv_Files->setEnabled(false);
    w.WMDropFiles({files.make("a.unr"), files.path("missing.unr")});
    QCOMPARE(w.queue()->rowCount(), 0);
    QVERIFY(errors.reports.isEmpty());
    QVERIFY(!w.btn_Gromble->isEnabled());
}

void TestQueue::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << "My Maps/DM Deck 2.unr";
    QTest::newRow("non-ASCII letters") << QStringLiteral("Karten/DM-Brücke-é.unr");
    // The folder with its slash has 35 characters, the run of x has 70 and the extension 4: 109 in
    // all, before the temporary folder's own path is put in front.
    QTest::newRow("longer than 79 characters")
        << QStringLiteral("a-rather-long-folder-name-for-maps/") + QString(70, QLatin1Char('x')) + ".unr";
}

void TestQueue::names()
{
    QFETCH(QString, name);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    ErrorCapture errors;
    const QString p = files.make(name);
    QVERIFY2(files.why.isEmpty(), qPrintable(files.why));
    w.WMDropFiles({p});
    QCOMPARE(captions(*w.queue()), QStringList{p});
    QVERIFY(errors.reports.isEmpty());
}

void TestQueue::sizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << qint64(0) << "0";
    QTest::newRow("small") << qint64(1234) << "1234";
    QTest::newRow("just under 2 GiB, sparse") << qint64(0x7FFFFFFF) << "2147483647";
    // 3 * 1073741824 + 5 is 3221225477, which is more than a signed 32-bit number can hold. The
    // first factor is a qint64, so the product is worked out in 64 bits; with plain int factors it
    // would overflow. The row above is the largest value that does fit in 32 bits, 2147483647.
    QTest::newRow("over 2 GiB, sparse") << qint64(3) * 1024 * 1024 * 1024 + 5 << "3221225477";
}

void TestQueue::sizes()
{
    QFETCH(qint64, size);
    QFETCH(QString, shown);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    const QString p = files.make("big.utx", {});
    {
        // The block closes the file before it is queued, so its size on disk is final when the
        // queue measures it.
        QFile file(p);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(size)); // sparse where the file system allows
    }
    w.AddFileToQueue(p);
    QCOMPARE(w.queue()->text(0, QueueModel::Before), shown);
}

void TestQueue::remove_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("left");
    // The row's name counts from 1 and the lists count from 0: removing 0, 1 and 3 takes a.u, b.u
    // and d.u, and leaves c.u and e.u.
    QTest::newRow("rows 1, 2 and 4 of five") << QList<int>{0, 1, 3} << QList<int>{2, 4};
    QTest::newRow("the first two") << QList<int>{0, 1} << QList<int>{2, 3, 4};
    QTest::newRow("the last") << QList<int>{4} << QList<int>{0, 1, 2, 3};
    QTest::newRow("nothing selected") << QList<int>{} << QList<int>{0, 1, 2, 3, 4};
}

void TestQueue::remove()
{
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, left);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    QStringList all;
    for (const char *n : {"a.u", "b.u", "c.u", "d.u", "e.u"})
        all.append(files.make(QString::fromLatin1(n)));
    w.WMDropFiles(all);
    selectRows(w, selected);
    QCOMPARE(w.btn_RemoveFile->isEnabled(), !selected.isEmpty());
    QTest::mouseClick(w.btn_RemoveFile, Qt::LeftButton); // disabled when nothing is selected
    // Calls the handler a second time, now without a selection, and nothing more may go. For the
    // row with nothing selected, the click lands on a disabled button, so this call is what
    // reaches the handler at all.
    w.btn_RemoveFileClick(w.btn_RemoveFile);
    QStringList expected;
    for (int r : left)
        expected.append(all[r]);
    QCOMPARE(captions(*w.queue()), expected);
    QCOMPARE(w.btn_Gromble->isEnabled(), !left.isEmpty());
    // Removing rows must leave nothing selected. If the selection moved on to a neighbouring row,
    // the button would stay enabled and the second call above would have removed that one too.
    QVERIFY(!w.btn_RemoveFile->isEnabled());
}

void TestQueue::removeAll_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("one row") << 1;
    QTest::newRow("fifty rows") << 50;
    QTest::newRow("empty queue") << 0;
}

void TestQueue::removeAll()
{
    QFETCH(int, rows);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    QStringList names;
    for (int i = 0; i < rows; ++i)
        names.append(files.make(QStringLiteral("map%1.unr").arg(i)));
    w.WMDropFiles(names);
    // Set by hand, as no compression runs here. It is there even for the empty queue, so removing
    // all files has to clear the footer when there are no rows to remove as well.
    w.lv_Files->setFooter(QStringLiteral("1 compressed: 7 bytes to 3 bytes, 4 bytes saved, in 0:00"));
    selectRows(w, {0});
    w.Removeallfiles1->trigger();
    QCOMPARE(w.queue()->rowCount(), 0);
    // The totals go with the files.
    QCOMPARE(w.lv_Files->footer(), QString());
    // The window is never shown in this test, so isVisible() would be false whatever the label's
    // state. isHidden() tells whether the label itself has been hidden.
    QVERIFY(w.lv_Files->findChild<QLabel *>(QStringLiteral("queueFooter"))->isHidden());
    QVERIFY(!w.btn_Gromble->isEnabled());
    QVERIFY(!w.btn_RemoveFile->isEnabled());
}

void TestQueue::deleteKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Three files are queued and the first and third are selected, so 1 means that the key removed
    // the selection and 3 that it did nothing. Delete works with any of the modifiers tried;
    // Backspace doesn't remove files.
    QTest::addColumn<int>("left");
    QTest::newRow("Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << 1;
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1;
    QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
    QTest::newRow("Alt+Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::AltModifier) << 1;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << 3;
}

void TestQueue::deleteKey()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, left);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.WMDropFiles({files.make("a.u"), files.make("b.u"), files.make("c.u")});
    selectRows(w, {0, 2});
    w.lv_Files->setFocus();
    QTest::keyClick(w.lv_Files, Qt::Key(key), modifiers);
    QCOMPARE(w.queue()->rowCount(), left);
}

// The two buttons follow different things: btn_Gromble needs at least one row in the queue,
// btn_RemoveFile needs a selected row. Adding a file must not select it, so after the add only the
// first is enabled.
void TestQueue::buttonsFollowQueue()
{
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    QVERIFY(!w.btn_RemoveFile->isEnabled());
    QVERIFY(!w.btn_Gromble->isEnabled());
    w.AddFileToQueue(files.make("a.u"));
    QVERIFY(w.btn_Gromble->isEnabled());
    QVERIFY(!w.btn_RemoveFile->isEnabled());
    selectRows(w, {0});
    QVERIFY(w.btn_RemoveFile->isEnabled());
    w.lv_Files->clearSelection();
    QVERIFY(!w.btn_RemoveFile->isEnabled());
    // A queued file that vanishes keeps its row and its size.
    QVERIFY(QFile::remove(files.path("a.u")));
    // The file is gone from disk, so the seven bytes shown can only be the size kept from when it
    // was added.
    QCOMPARE(w.queue()->text(0, QueueModel::Before), QStringLiteral("7"));
}

// Rows collected inside an update bracket land where single adds would have
// put them, and rows that were selected stay selected.
void TestQueue::bracketedAddsKeepOrderAndSelection()
{
    // The seed is fixed and the standard defines the generator's output, so each run uses the same
    // names. The remainder is taken by hand because the library's distributions may give different
    // numbers on different platforms.
    std::mt19937 rng(11);
    const QString alphabet = QStringLiteral("aAbB[]-_019zZ ");
    QStringList first, second;
    for (int i = 0; i < 300; ++i) {
        QString t;
        // Lengths run from 1 to 6 over 14 characters. Names this short often differ only in case
        // or punctuation, or come up twice, which is where the two ways of adding could most
        // easily part.
        const int len = 1 + int(rng() % 6);
        for (int k = 0; k < len; ++k)
            t += alphabet[int(rng() % alphabet.size())];
        (i < 150 ? first : second).append(t);
    }
    // `single` takes the 300 names one by one. `bracketed` takes the first 150 the same way and
    // the rest inside one update, and both have to end up with the same captions.
    QueueModel single, bracketed;
    for (const QString &t : first + second)
        single.add(t, 1);
    for (const QString &t : first)
        bracketed.add(t, 1);
    QItemSelectionModel selection(&bracketed);
    // The row is remembered by its caption because its number will probably change: names from the
    // second half may land above it. The selection model can follow it only if the model announces
    // its changes properly.
    const QString chosen = bracketed.caption(7);
    selection.select(bracketed.index(7, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    {
        // The scope matters: the bracket ends when `update` is destroyed, and the captions and the
        // selection are compared after that.
        QueueModel::Update update(bracketed);
        for (const QString &t : second)
            bracketed.add(t, 1);
    }
    QCOMPARE(captions(bracketed), captions(single));
    const QModelIndexList rows = selection.selectedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(bracketed.caption(rows.first().row()), chosen);
}

// Makes a main() with an application object that can show widgets. It needs only the class
// declaration above, so the remaining slots can be defined after it.
QTEST_MAIN(TestQueue)
void TestQueue::footerFitsItsLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // as shown; one ending in "…" starts so
    const QString counts = QStringLiteral("12 compressed, 3 up to date, 1 failed, 2 cancelled, 2 not copied:");
    const QString bytes = QStringLiteral("61.6 MB to 30.2 MB, 31.4 MB saved, in 0:42");
    QTest::newRow("fits") << "12 compressed: 4.5 MB to 1.2 MB, 3.3 MB saved, in 0:42"
                          << QStringList{"12 compressed: 4.5 MB to 1.2 MB, 3.3 MB saved, in 0:42"};
    // The two parts are joined by one space, and the line break takes that space's place: neither
    // expected line has a blank at the break.
    QTest::newRow("two lines: the counts, then the bytes") << counts + ' ' + bytes << QStringList{counts, bytes};
    const QString many = QStringLiteral("3 compressed, 1 up to date, ").repeated(20);
    // The counts are 28 characters repeated 20 times, far more than a line holds. They are cut,
    // while the bytes keep the second line and are still shown whole.
    QTest::newRow("counts far too long") << many + ": " + bytes
                                         << QStringList{QStringLiteral("3 compressed, 1 up to date, \u2026"), bytes};
    QTest::newRow("far too long, nowhere to break")
        << many << QStringList{QStringLiteral("3 compressed, 1 up to date, \u2026")};
}

// The totals keep their whole text (for the tooltip and for whoever asks);
// the label shows them whole on one line or two where it can, each line
// ending in "…" where it can't, rather than stopping mid-word, and is tall
// enough for its lines.
void TestQueue::footerFitsItsLabel()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.lv_Files->setFooter(text);
    auto *label = w.lv_Files->findChild<QLabel *>(QStringLiteral("queueFooter"));
    QCOMPARE(w.lv_Files->footer(), text);
    QCOMPARE(label->toolTip(), text);
    QVERIFY(label->isVisible());
    const QStringList shown = label->text().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        // Where the cut falls depends on the font, so only the start is compared: the expected
        // text without its "…" must begin the line, and the line must end in "…".
        if (lines[i].endsWith(QChar(0x2026)))
            QVERIFY2(shown[i].endsWith(QChar(0x2026)) && shown[i].startsWith(lines[i].chopped(1)),
                     qPrintable(shown[i]));
        else
            QCOMPARE(shown[i], lines[i]);
        // The room for text is the label's inner width less the indent on both sides. A line wider
        // than that would be clipped by the label without any "…".
        QVERIFY2(label->fontMetrics().horizontalAdvance(shown[i])
                     <= label->contentsRect().width() - 2 * label->indent(),
                 qPrintable(shown[i]));
    }
    QVERIFY(label->height() >= lines.size() * label->fontMetrics().height());
    QVERIFY(label->geometry().bottom() < w.lv_Files->height());
    w.lv_Files->setFooter({});
    QVERIFY(label->isHidden());
}

void TestQueue::rowLook_data()
{
    QTest::addColumn<QString>("note");  // the outcome's
    QTest::addColumn<qint64>("uzSize"); // of a package of 1000 bytes
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("warning");
    const QString crashed = QStringLiteral("the compressor crashed after writing");
    const QString markup = QStringLiteral("<b>Maps</b> & more");
    QTest::newRow("plain result") << QString() << 400LL << QString() << false;
    QTest::newRow("note") << crashed << 400LL << crashed << false;
    QTest::newRow("note that looks like markup") << markup << 400LL << markup << false;
    // 1200 bytes from a package of 1000 is more than there was to begin with, so the row has a
    // hint although its outcome carries no note, and it is marked as a warning.
    QTest::newRow("larger than the package") << QString() << 1200LL << verification::oversizeNote() << true;
}

// What the list shows of a row's result: its full path and its hint under it
// as every cell's tooltip, shown as written, and the ratio alone in the
// warning colour; a change of either reaches the list as a change of what
// it shows.
void TestQueue::rowLook()
{
    QFETCH(QString, note);
    QFETCH(qint64, uzSize);
    QFETCH(QString, hint);
    QFETCH(bool, warning);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    const QString path = files.make("DM-Deck.unr");
    w.AddFileToQueue(path);
    QAbstractItemModel *shown = w.lv_Files->model();
    // Watches the model the list draws from, while the outcome is set on the queue below, so the
    // change has to arrive where the list can see it.
    QSignalSpy changes(shown, &QAbstractItemModel::dataChanged);
    CompressionOutcome outcome{CompressionOutcome::Kind::Compressed, uzSize, note};
    // The package size is taken from the outcome. The file on disk has just seven bytes, against
    // which both results would be oversized.
    outcome.packageSize = 1000;
    w.queue()->setOutcome(0, outcome);

    QList<int> rolesChanged;
    for (const QList<QVariant> &change : changes)
        rolesChanged += change.at(2).value<QList<int>>();
    // The roles must be named. An empty list of roles, which Qt takes to mean that anything may
    // have changed, would not pass here.
    QVERIFY(rolesChanged.contains(Qt::ToolTipRole));
    QVERIFY(rolesChanged.contains(Qt::ForegroundRole));
    for (int column = 0; column < QueueModel::ColumnCount; ++column) {
        const QModelIndex cell = shown->index(0, column);
        const QString tooltip = cell.data(Qt::ToolTipRole).toString();
        // A tooltip is drawn as markup or as plain text depending on mightBeRichText(). Reading it
        // in the same way gives the text a user sees, so a note such as "<b>Maps</b> & more" must
        // come out with its tags showing.
        QTextDocument shownText;
        if (Qt::mightBeRichText(tooltip))
            shownText.setHtml(tooltip);
        else
            shownText.setPlainText(tooltip);
        QCOMPARE(shownText.toPlainText(), hint.isEmpty() ? path : path + '\n' + hint);
        const bool coloured = warning && column == QueueModel::Ratio;
        QCOMPARE(cell.data(Qt::ForegroundRole).isValid(), coloured);
        if (coloured)
            QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), QueueLook::warningColor());
    }
}

void TestQueue::elidedPath_data()
{
    QTest::addColumn<QString>("path");
    // Giving the room as a sample text and measuring it in the current font keeps these rows
    // independent of how wide the font's letters are.
    QTest::addColumn<QString>("room");     // the cell is as wide as this text
    QTest::addColumn<QString>("expected"); // empty: see the test

    const QString deep = QStringLiteral("/home/ada/UnrealTournament/Maps/DM-Deck16.unr");
    QTest::newRow("fits: whole") << "/maps/DM-Deck16.unr"
                                 << "/maps/DM-Deck16.unr"
                                 << "/maps/DM-Deck16.unr";
    QTest::newRow("folders left out whole, the name kept") << deep << QStringLiteral("/home/\u2026/Maps/DM-Deck16.unr")
                                                           << QStringLiteral("/home/\u2026/Maps/DM-Deck16.unr");
    QTest::newRow("room for the name alone")
        << deep << QStringLiteral("\u2026/DM-Deck16.unr") << QStringLiteral("\u2026/DM-Deck16.unr");
    // The exact cut of a name depends on the font, so no result is given. The test then checks
    // that it starts with "CTF-", ends in ".unr" and has a "…" in it.
    QTest::newRow("a name longer than its cell")
        << "/maps/CTF-AVeryLongNameForAMapIndeed-Final.unr" << QStringLiteral("CTF-AVery\u2026Final.unr") << QString();
}

// A caption cut to its cell still names its file: the folders give way
// first, whole, and a name that can't fit keeps its start and extension.
void TestQueue::elidedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, room);
    QFETCH(QString, expected);
    const QFontMetrics metrics(QApplication::font());
    // The sample gets native separators like the path itself, since a backslash and a slash may
    // differ in width and the cell would be slightly too narrow or too wide.
    const int width = metrics.horizontalAdvance(QDir::toNativeSeparators(room));
    const QString shown = queuecaption::elidedPath(QDir::toNativeSeparators(path), metrics, width);
    QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
    if (!expected.isEmpty()) {
        QCOMPARE(shown, QDir::toNativeSeparators(expected));
    } else {
        QVERIFY2(shown.startsWith(QStringLiteral("CTF-")) && shown.endsWith(QStringLiteral(".unr"))
                     && shown.contains(QChar(0x2026)),
                 qPrintable(shown));
    }
}

void TestQueue::captionAndState_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("room");     // the cell is as wide as this text
    QTest::addColumn<QString>("path");     // as shown
    QTest::addColumn<QString>("expected"); // the state as shown; one ending in "…" starts so

    const QString deep = QStringLiteral("/home/ada/UnrealTournament/Maps/DM-Deck16.unr");
    const QString name = QStringLiteral("\u2026/DM-Deck16.unr");
    const QString reason = QStringLiteral("the compressor exited with code 3; no .uz written");
    QTest::newRow("room for both") << deep << "up to date" << deep + "        up to date" << deep << "up to date";
    QTest::newRow("the path cut for the state")
        << deep << "up to date" << QStringLiteral("/home/\u2026/Maps/DM-Deck16.unr    up to date")
        << QStringLiteral("/home/\u2026/Maps/DM-Deck16.unr") << "up to date";
    // Once cut to "copi…" where it fitted.
    const QString canyon = QStringLiteral("/\u2026/demo-game/Maps/CTF-Canyon.unr");
    QTest::newRow("the state just fits") << "/work/wt-31e/build/demo-game/Maps/CTF-Canyon.unr"
                                         << "copied" << canyon + "  copied" << canyon << "copied";
    // The room is the short path, a gap and "the compressor". The folders are dropped first to
    // make place for the state, and the state, still too long, is cut. Some of its letters give
    // way to the "…", so just "the comp" is certain to remain.
    QTest::newRow("a long reason cut after the name")
        << deep << reason << name + "  the compressor" << name << QStringLiteral("the comp\u2026");
    // The cell is exactly as wide as the cut path, so the state is left out completely rather than
    // shown as a lone "…".
    QTest::newRow("no room for the state") << deep << reason << name << name << "";
    QTest::newRow("no state") << deep << "" << QStringLiteral("/home/\u2026/Maps/DM-Deck16.unr")
                              << QStringLiteral("/home/\u2026/Maps/DM-Deck16.unr") << "";
}

// A row's state shares the path's cell: the file's name first, then as much
// of the state as fits, then the folders.
void TestQueue::captionAndState()
{
    QFETCH(QString, full);
    QFETCH(QString, state);
    QFETCH(QString, room);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The list's own font: where widths don't quite add up is the font's.
    WindowFixture f;
    const QFontMetrics metrics(f.create().lv_Files->font());
    const int width = metrics.horizontalAdvance(QDir::toNativeSeparators(room));
    const queuecaption::Shown shown = queuecaption::fit(QDir::toNativeSeparators(full), state, metrics, width);
    QCOMPARE(shown.path, QDir::toNativeSeparators(path));
    QVERIFY2(metrics.horizontalAdvance(shown.path) + metrics.horizontalAdvance(shown.state) <= width,
             qPrintable(shown.path + " | " + shown.state));
    if (expected.endsWith(QChar(0x2026))) {
        // Checked from both sides: at least the expected start is shown, and what is shown without
        // its "…" is really the beginning of the full state.
        QVERIFY2(shown.state.endsWith(QChar(0x2026)) && shown.state.startsWith(expected.chopped(1))
                     && state.startsWith(shown.state.chopped(1)),
                 qPrintable(shown.state));
    } else {
        QCOMPARE(shown.state, expected);
    }
}

void TestQueue::rowInItsCell_data()
{
    QTest::addColumn<int>("kind"); // of the outcome; -1: none
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("state"); // as the cell shows it; one ending in "…" starts so

    QTest::newRow("queued") << -1 << ""
                            << "";
    QTest::newRow("up to date") << int(CompressionOutcome::Kind::UpToDate) << "up to date"
                                << "up to date";
    QTest::newRow("failed, why cut short") << int(CompressionOutcome::Kind::Failed)
                                           << "the compressor exited with code 3; the .uz does not match the package"
                                           << QStringLiteral("the compressor\u2026");
}

// The list draws a long path cut to its column, ending in the file's name,
// and the row's state after it; the queue keeps the whole path, and so
// does the tooltip, with the whole note under it.
void TestQueue::rowInItsCell()
{
    QFETCH(int, kind);
    QFETCH(QString, note);
    QFETCH(QString, state);
    WindowFixture f;
    Files files;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The folders make the path too long for its column, which the check for "…" below relies on;
    // a column wide enough for the whole path would fail the test.
    const QString path = files.make("UnrealTournament/Downloads/Maps From The Server/DM-Deck16][.unr");
    QVERIFY2(files.why.isEmpty(), qPrintable(files.why));
    w.AddFileToQueue(path);
    if (kind >= 0) {
        CompressionOutcome outcome{CompressionOutcome::Kind(kind), -1, note};
        // A kind of outcome that comes with a .uz gets a size for it, here 3 bytes; the others
        // keep -1, which stands for no size.
        if (outcome.hasUz())
            outcome.uzSize = 3;
        w.queue()->setOutcome(0, outcome);
    }
    const queuecaption::Shown shown = w.lv_Files->shownCaption(0);
    QVERIFY2(shown.path != path && shown.path.contains(QChar(0x2026)), qPrintable(shown.path));
    QVERIFY2(shown.path.endsWith(QDir::toNativeSeparators(QStringLiteral("/DM-Deck16][.unr"))), qPrintable(shown.path));
    if (state.endsWith(QChar(0x2026)))
        QVERIFY2(shown.state.startsWith(state.chopped(1)) && shown.state.endsWith(QChar(0x2026)),
                 qPrintable(shown.state));
    else
        QCOMPARE(shown.state, state);
    const QFontMetrics metrics = w.lv_Files->fontMetrics();
    // Strictly less, so some of the column is left over for the space between the path and the
    // state.
    QVERIFY(metrics.horizontalAdvance(shown.path) + metrics.horizontalAdvance(shown.state)
            < w.lv_Files->columnWidth(QueueModel::FileName));
    QCOMPARE(w.queue()->caption(0), path);
    const QString tooltip = w.lv_Files->model()->index(0, QueueModel::Before).data(Qt::ToolTipRole).toString();
    QCOMPARE(tooltip, note.isEmpty() ? path : path + '\n' + note);
}

void TestQueue::numbers_data()
{
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<int>("kind"); // of the outcome; -1: none
    QTest::addColumn<qint64>("uzSize");
    QTest::addColumn<qint64>("packageSize");
    // The package size from the outcome if it has one, otherwise the listed size. A package listed
    // at 3000 and compressed at 4000 gives 4000; one with a package size of -1 stays at 3000.
    QTest::addColumn<qint64>("before"); // the size before, as a number and in decimal
    QTest::addColumn<qint64>("after");  // SizeRole of the after cell
    // A whole percentage of the size before: 1000 of 3000 gives 33, 47 of 20 gives 235. It is -1
    // where there is no ratio, and the cell's text is then empty.
    QTest::addColumn<qint64>("ratio");  // SizeRole of the ratio cell
    QTest::addColumn<QString>("afterText");
    QTest::addColumn<QString>("ratioText");
    QTest::addColumn<bool>("warning");

    const int compressed = int(CompressionOutcome::Kind::Compressed);
    const int failed = int(CompressionOutcome::Kind::Failed);
    QTest::newRow("no outcome") << 3000LL << -1 << -1LL << -1LL << 3000LL << -1LL << -1LL << "" << "" << false;
    QTest::newRow("compressed") << 3000LL << compressed << 1000LL << 3000LL << 3000LL << 1000LL << 33LL << "1000"
                                << "33%" << false;
    QTest::newRow("up to date") << 3000LL << int(CompressionOutcome::Kind::UpToDate) << 1000LL << 3000LL << 3000LL
                                << 1000LL << 33LL << "1000" << "33%" << false;
    QTest::newRow("failed") << 3000LL << failed << -1LL << 3000LL << 3000LL << -1LL << -1LL << "[ERROR]" << ""
                            << false;
    QTest::newRow("failed before the package was read: the listed size")
        << 3000LL << failed << -1LL << -1LL << 3000LL << -1LL << -1LL << "[ERROR]" << "" << false;
    QTest::newRow("cancelled") << 3000LL << int(CompressionOutcome::Kind::Cancelled) << -1LL << 3000LL << 3000LL
                               << -1LL << -1LL << "[ERROR]" << "" << false;
    QTest::newRow("busy in another run") << 3000LL << int(CompressionOutcome::Kind::Busy) << -1LL << -1LL
                                         << 3000LL << -1LL << -1LL << "[ERROR]" << "" << false;
    QTest::newRow("a .uz larger than its package") << 20LL << compressed << 47LL << 20LL << 20LL << 47LL << 235LL
                                                   << "47" << "235%" << true;
    // Nothing can be divided by 0 bytes, so the ratio is -1 and its cell blank. The warning is
    // still set, because 47 bytes are more than none: it can't be derived from the ratio shown.
    QTest::newRow("a package of 0 bytes: no ratio")
        << 0LL << compressed << 47LL << 0LL << 0LL << 47LL << -1LL << "47" << "" << true;
    QTest::newRow("grown since it was listed: the size compressed")
        << 3000LL << compressed << 1000LL << 4000LL << 4000LL << 1000LL << 25LL << "1000" << "25%" << false;
    QTest::newRow("emptied since it was listed: no ratio")
        << 3000LL << compressed << 47LL << 0LL << 0LL << 47LL << -1LL << "47" << "" << true;
}

// A row keeps numbers: what its cells show and SizeRole gives are the same
// numbers, taken from its outcome, and cleared with it but for the size
// before, which stays as the package was last measured.
void TestQueue::numbers()
{
    QFETCH(qint64, listed);
    QFETCH(int, kind);
    QFETCH(qint64, uzSize);
    QFETCH(qint64, packageSize);
    QFETCH(qint64, before);
    QFETCH(qint64, after);
    QFETCH(qint64, ratio);
    QFETCH(QString, afterText);
    QFETCH(QString, ratioText);
    QFETCH(bool, warning);

    // The model is enough here, without a window. The path need not exist either, since add() is
    // handed the size.
    QueueModel queue;
    const QString path = QStringLiteral("/maps/DM-Deck.unr");
    queue.add(path, listed);
    // Attached after the row was added, so the changes counted are those that setOutcome() makes.
    QSignalSpy changes(&queue, &QAbstractItemModel::dataChanged);
    if (kind >= 0) {
        CompressionOutcome outcome{CompressionOutcome::Kind(kind), uzSize, {}};
        outcome.packageSize = packageSize;
        queue.setOutcome(0, outcome);
        QCOMPARE(queue.outcome(0)->kind, outcome.kind);
        QCOMPARE(queue.outcome(0)->uzSize, uzSize);
        QCOMPARE(queue.result(0), outcome.succeeded() ? QueueModel::Result::Done : QueueModel::Result::Failed);
        // One change for the whole row, the size before too.
        QCOMPARE(changes.size(), 1);
        // The change has to reach from the first column to the last. A narrower range would leave
        // the size before out of date when the outcome brings a new package size.
        QCOMPARE(changes[0][0].toModelIndex(), queue.index(0, QueueModel::FileName));
        QCOMPARE(changes[0][1].toModelIndex(), queue.index(0, QueueModel::Ratio));
        const auto roles = changes[0][2].value<QList<int>>();
        for (const int role : {int(Qt::DisplayRole), int(QueueModel::SizeRole), int(QueueModel::HintRole),
                               int(QueueModel::RatioWarningRole)})
            QVERIFY2(roles.contains(role), qPrintable(QString::number(role)));
    } else {
        QVERIFY(!queue.outcome(0));
        QCOMPARE(queue.result(0), QueueModel::Result::None);
    }

    const auto cell = [&](QueueModel::Column column, int role) { return queue.index(0, column).data(role); };
    QCOMPARE(cell(QueueModel::FileName, Qt::DisplayRole).toString(), path);
    QVERIFY(!cell(QueueModel::FileName, QueueModel::SizeRole).isValid());
    QCOMPARE(queue.sizeBefore(0), before);
    QCOMPARE(cell(QueueModel::Before, QueueModel::SizeRole).toLongLong(), before);
    QCOMPARE(cell(QueueModel::After, QueueModel::SizeRole).toLongLong(), after);
    QCOMPARE(cell(QueueModel::Ratio, QueueModel::SizeRole).toLongLong(), ratio);
    QCOMPARE(queue.text(0, QueueModel::Before), QString::number(before));
    QCOMPARE(queue.text(0, QueueModel::After), afterText);
    QCOMPARE(queue.text(0, QueueModel::Ratio), ratioText);
    QCOMPARE(queue.ratioWarning(0), warning);

    // Forgets the change from setOutcome(), so the count that follows belongs to clearResults()
    // alone. One change is expected even for the row that never had an outcome.
    changes.clear();
    queue.clearResults();
    QCOMPARE(changes.size(), 1);
    QVERIFY(changes[0][2].value<QList<int>>().contains(QueueModel::SizeRole));
    QVERIFY(!queue.outcome(0));
    QCOMPARE(queue.result(0), QueueModel::Result::None);
    // The size before outlives the outcome: a package listed at 3000 and compressed at 4000 still
    // shows 4000 after clearing, and does not fall back to 3000.
    QCOMPARE(queue.sizeBefore(0), before);
    QCOMPARE(cell(QueueModel::Before, QueueModel::SizeRole).toLongLong(), before);
    QCOMPARE(cell(QueueModel::After, QueueModel::SizeRole).toLongLong(), -1);
    QCOMPARE(cell(QueueModel::Ratio, QueueModel::SizeRole).toLongLong(), -1);
    QCOMPARE(queue.text(0, QueueModel::Before), QString::number(before));
    QCOMPARE(queue.text(0, QueueModel::After), QString());
    QCOMPARE(queue.text(0, QueueModel::Ratio), QString());
    QCOMPARE(queue.hint(0), QString());
    QVERIFY(!queue.ratioWarning(0));
}

#include "tst_queue.moc"
