// The queue menu's "Decompress .uz files...": the two dialogs, the packages
// written into the chosen folder, the one message at the end, and the
// window closed while a batch runs.
#include "app/mainwindow.h"
#include "codec/samplepackage.h"
#include "compress/queuemodel.h"
#include "decompress/decompression.h"
#include "decompress/decompressionreport.h"
#include "decompress/decompressionrun.h"
#include "files/uzfile.h"
#include "support/testsupport.h"
#include "uz/uzcodec.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using testsupport::WindowFixture;

namespace {

// Windows' folder dialog hands a folder back in the case its file system
// lists it, which need not be the case the test spelled it in.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity FolderCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FolderCase = Qt::CaseSensitive;
#endif

bool sameFolderText(const QString &shown, const QString &expected)
{
    return shown.compare(expected, FolderCase) == 0;
}

// How a test makes one .uz and what it leaves in the chosen folder first.
struct Entry
{
    enum Make {
        Good,           // a .uz of the package
        Corrupt,        // a .uz cut short
        AlreadyThere,   // good, and the very package is in the folder already
        DifferentThere, // good, and another file of its name is in the folder
    };
    QString package;
    Make make = Good;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The window, shown, with a file in its queue, a folder of .uz files and a
// folder to decompress into; its dialogs are answered as `files` and
// `folder` say, and the report is kept.
struct DecompressFixture
{
    WindowFixture fx;
    QTemporaryDir source;
    QTemporaryDir target;
    QString queued;
    Tfrm_UZ_main *w = nullptr;
    QAction *action = nullptr;

    QStringList files;  // names in `source` to choose; empty: cancel the files dialog
    QString folder;     // where the packages go; empty: cancel the folder dialog
    QString folderDialogStart;
    int reports = 0;
    QString reportTitle;
    QString reportText;
    QString reportDetails;
    QMessageBox::Icon reportIcon = QMessageBox::NoIcon;

    DecompressFixture()
    {
        folder = target.path();
        fx.answerDialog = [this](QDialog &d) { return answer(d); };
        w = &fx.window();
        w->show();
        w->setUTDir({});
        queued = source.filePath(QStringLiteral("Queued.unr"));
        writeAll(queued, testsupport::samplePackage(4096, 99));
        w->AddFileToQueue(queued);
        action = w->findChild<QAction *>(QStringLiteral("decompressAction"));
    }

    int answer(QDialog &d)
    {
        if (auto *box = qobject_cast<QMessageBox *>(&d)) {
            if (box->objectName() != QLatin1String("decompressReport"))
                return QDialog::Rejected;
            ++reports;
            reportTitle = box->windowTitle();
            reportText = box->text();
            reportDetails = box->detailedText();
            reportIcon = box->icon();
            return QMessageBox::Ok;
        }
        auto *dialog = qobject_cast<QFileDialog *>(&d);
        if (!dialog)
            return QDialog::Rejected;
        if (dialog->objectName() == QLatin1String("decompressFilesDialog")) {
            if (files.isEmpty() || dialog->fileMode() != QFileDialog::ExistingFiles
                || !dialog->nameFilters().join(QLatin1Char(' ')).contains(QLatin1String("*.uz")))
                return QDialog::Rejected;
            // Typed as a person would, in the widgets' own dialog.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setDirectory(source.path());
            QStringList quoted;
            for (const QString &name : files)
                quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!edit)
                return QDialog::Rejected;
            edit->setText(quoted.join(QLatin1Char(' ')));
            return QDialog::Accepted;
        }
        if (dialog->objectName() == QLatin1String("decompressFolderDialog")) {
            folderDialogStart = dialog->directory().absolutePath();
            if (folder.isEmpty() || dialog->fileMode() != QFileDialog::Directory
                || !dialog->testOption(QFileDialog::ShowDirsOnly))
                return QDialog::Rejected;
            return testsupport::chooseFolderIn(d, folder);
        }
        return QDialog::Rejected;
    }

    QString uzPath(const QString &package) const { return source.filePath(package + QStringLiteral(".uz")); }

    // Writes the .uz of `package` (and returns the package's bytes).
    QByteArray makeUz(const QString &package, qsizetype size = 20000)
    {
        const QByteArray bytes = testsupport::samplePackage(size, quint32(qHash(package)));
        if (!uzfile::writeFile(uzPath(package), bytes, uz::storedNameOf(package)))
            qWarning("cannot write %s", qPrintable(uzPath(package)));
        return bytes;
    }

    // Chooses the menu item as a person would, from the queue's menu.
    void choose()
    {
        auto *menu = w->findChild<QMenu *>(QStringLiteral("pm_Files"));
        emit menu->aboutToShow();
        action->trigger();
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<Entry>)

class TestDecompressWindow : public QObject
{
    Q_OBJECT

private slots:
    void menuItem();
    void decompressesIntoChosenFolder_data();
    void decompressesIntoChosenFolder();
    void longReportKeepsCountsInView();
    void folderDialogStart_data();
    void folderDialogStart();
    void cancelled_data();
    void cancelled();
    void closedWhileRunning_data();
    void closedWhileRunning();
    void filesGivenToTheProgram_data();
    void filesGivenToTheProgram();
};

void TestDecompressWindow::menuItem()
{
    DecompressFixture f;
    QVERIFY(f.action);
    QCOMPARE(f.action->text(), QStringLiteral("Decompress .uz files..."));
    auto *menu = f.w->findChild<QMenu *>(QStringLiteral("pm_Files"));
    QVERIFY(menu->actions().contains(f.action));
    QVERIFY(f.action->isEnabled());
}

void TestDecompressWindow::decompressesIntoChosenFolder_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("counts");
    // The start of each line after the counts, in order.
    QTest::addColumn<QStringList>("lines");

    using E = Entry;
    QTest::newRow("one map") << QList<Entry>{{"DM-Deck16.unr", E::Good}}
                             << QStringLiteral("1 package written, 0 already there, 0 refused.") << QStringList{};
    QTest::newRow("every kind") << QList<Entry>{{"DM-Deck16.unr", E::Good}, {"Razor.umx", E::Good},
                                                {"Doors.uax", E::Good}, {"Skies.utx", E::Good},
                                                {"Botpack.u", E::Good}}
                                << QStringLiteral("5 packages written, 0 already there, 0 refused.")
                                << QStringList{};
    QTest::newRow("written, there, refused")
        << QList<Entry>{{"DM-Deck16.unr", E::Good}, {"CTF-Face.unr", E::AlreadyThere},
                        {"DM-Broken.unr", E::Corrupt}, {"Razor.umx", E::DifferentThere}, {"Doors.uax", E::Good}}
        << QStringLiteral("2 packages written, 1 already there, 2 refused.")
        << QStringList{QStringLiteral("DM-Broken.unr.uz: the .uz is damaged or cut short: "),
                       QStringLiteral("Razor.umx.uz: a different Razor.umx is there already")};
    QTest::newRow("only a corrupt one") << QList<Entry>{{"DM-Broken.unr", E::Corrupt}}
                                        << QStringLiteral("0 packages written, 0 already there, 1 refused.")
                                        << QStringList{QStringLiteral("DM-Broken.unr.uz: the .uz is damaged or cut short: ")};
}

void TestDecompressWindow::decompressesIntoChosenFolder()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, counts);
    QFETCH(QStringList, lines);

    DecompressFixture f;
    QMap<QString, QByteArray> expected; // what the folder holds at the end
    for (const Entry &e : entries) {
        f.files.append(e.package + QStringLiteral(".uz"));
        const QByteArray package = f.makeUz(e.package);
        const QString there = QDir(f.target.path()).filePath(e.package);
        switch (e.make) {
        case Entry::Good:
            expected[e.package] = package;
            break;
        case Entry::Corrupt: {
            const QByteArray uz = readAll(f.uzPath(e.package));
            QVERIFY(writeAll(f.uzPath(e.package), uz.left(uz.size() / 2)));
            break;
        }
        case Entry::AlreadyThere:
            QVERIFY(writeAll(there, package));
            expected[e.package] = package;
            break;
        case Entry::DifferentThere:
            QVERIFY(writeAll(there, QByteArrayLiteral("someone else's file")));
            expected[e.package] = QByteArrayLiteral("someone else's file");
            break;
        }
    }

    f.choose();
    // The batch runs on: the item waits for its end.
    QVERIFY(f.w->decompressionRun().isActive());
    QVERIFY(!f.action->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(f.reports, 1, 30000);
    QVERIFY(f.action->isEnabled());
    QVERIFY(!f.w->decompressionRun().isActive());

    const QDir target(f.target.path());
    QStringList written = target.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    written.sort();
    QCOMPARE(written, QStringList(expected.keys()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(readAll(target.filePath(it.key())) == it.value(), qPrintable(it.key()));

    QCOMPARE(f.reportTitle, QStringLiteral("Decompress .uz files"));
    QCOMPARE(f.reportIcon, lines.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
    QVERIFY(f.reportDetails.isEmpty());
    const QStringList shown = f.reportText.split(QLatin1Char('\n'));
    QCOMPARE(shown.constFirst(), counts);
    // Where the packages went, under the counts.
    QVERIFY2(sameFolderText(shown.value(1), QStringLiteral("Folder: ") + QDir::toNativeSeparators(f.target.path())),
             qPrintable(shown.value(1)));
    if (lines.isEmpty()) {
        QCOMPARE(shown.size(), 2);
    } else {
        QCOMPARE(shown.size(), lines.size() + 3);
        QCOMPARE(shown[2], QString());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(shown[i + 3].startsWith(lines[i]), qPrintable(shown[i + 3]));
    }

    // The queue is not the batch's.
    QCOMPARE(f.w->queue()->rowCount(), 1);
    QVERIFY(f.w->queue()->contains(f.queued));
    QCOMPARE(f.fx.dialogs.size(), 3);
}

// Dozens of refused files: the counts stay in the message and each file's
// line is under its details, so that the message fits on the screen.
void TestDecompressWindow::longReportKeepsCountsInView()
{
    DecompressFixture f;
    f.makeUz(QStringLiteral("DM-Deck16.unr"));
    f.files.append(QStringLiteral("DM-Deck16.unr.uz"));
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("DM-Junk%1.unr.uz").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeAll(f.source.filePath(name), QByteArrayLiteral("not compressed at all")));
        f.files.append(name);
    }
    f.choose();
    QTRY_COMPARE_WITH_TIMEOUT(f.reports, 1, 30000);
    QCOMPARE(f.reportIcon, QMessageBox::Warning);
    QVERIFY2(sameFolderText(f.reportText,
                            QStringLiteral("1 package written, 0 already there, 30 refused.\nFolder: %1\n\n"
                                           "Each file's reason or note is under \"Show Details...\".")
                                .arg(QDir::toNativeSeparators(f.target.path()))),
             qPrintable(f.reportText));
    const QStringList details = f.reportDetails.split(QLatin1Char('\n'));
    QCOMPARE(details.size(), 30);
    QVERIFY2(details.constFirst().startsWith(QLatin1String("DM-Junk00.unr.uz: ")), qPrintable(details.constFirst()));
    QVERIFY2(details.constLast().startsWith(QLatin1String("DM-Junk29.unr.uz: ")), qPrintable(details.constLast()));
    QCOMPARE(readAll(QDir(f.target.path()).filePath(QStringLiteral("DM-Deck16.unr"))),
             testsupport::samplePackage(20000, quint32(qHash(QStringLiteral("DM-Deck16.unr")))));
}

void TestDecompressWindow::folderDialogStart_data()
{
    QTest::addColumn<QStringList>("packages"); // in the order chosen
    QTest::addColumn<QStringList>("gameFolders"); // empty: no game directory
    QTest::addColumn<QString>("expected"); // a folder of the game, or "" for the files' own

    const QStringList game{QStringLiteral("Maps"), QStringLiteral("Music"), QStringLiteral("System")};
    QTest::newRow("a map: the game's Maps") << QStringList{"DM-Deck16.unr"} << game << QStringLiteral("Maps");
    QTest::newRow("the first file's kind") << QStringList{"Razor.umx", "DM-Deck16.unr"} << game
                                            << QStringLiteral("Music");
    QTest::newRow("no game directory") << QStringList{"DM-Deck16.unr"} << QStringList{} << QString();
    QTest::newRow("a kind without a folder") << QStringList{"Readme.txt", "DM-Deck16.unr"} << game << QString();
    QTest::newRow("the game lacks the kind's folder") << QStringList{"Skies.utx"} << game << QString();
}

void TestDecompressWindow::folderDialogStart()
{
    QFETCH(QStringList, packages);
    QFETCH(QStringList, gameFolders);
    QFETCH(QString, expected);

    DecompressFixture f;
    QTemporaryDir game;
    for (const QString &folder : gameFolders)
        QVERIFY(QDir(game.path()).mkdir(folder));
    if (!gameFolders.isEmpty())
        f.w->setUTDir(QDir::toNativeSeparators(game.path()) + QDir::separator());
    // The game is where the program was started, as it often is: no game
    // directory known must not mean the working directory's Maps.
    QVERIFY(QDir(game.path()).mkpath(QStringLiteral("Maps")));
    const QString workingDir = QDir::currentPath();
    QDir::setCurrent(game.path());
    const auto back = qScopeGuard([&] { QDir::setCurrent(workingDir); });

    for (const QString &package : packages) {
        f.makeUz(package);
        f.files.append(package + QStringLiteral(".uz"));
    }
    f.folder.clear(); // only the start is looked at
    f.choose();
    QCOMPARE(f.fx.dialogs.size(), 2);
    const QString start = expected.isEmpty() ? f.source.path() : QDir(game.path()).filePath(expected);
    QCOMPARE(f.folderDialogStart, QDir(start).absolutePath());
}

void TestDecompressWindow::cancelled_data()
{
    QTest::addColumn<bool>("cancelFiles");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("the files dialog") << true << 1;
    QTest::newRow("the folder dialog") << false << 2;
}

void TestDecompressWindow::cancelled()
{
    QFETCH(bool, cancelFiles);
    QFETCH(int, dialogs);

    DecompressFixture f;
    f.makeUz(QStringLiteral("DM-Deck16.unr"));
    if (!cancelFiles)
        f.files.append(QStringLiteral("DM-Deck16.unr.uz"));
    f.folder.clear();
    f.choose();
    QCOMPARE(f.fx.dialogs.size(), dialogs);
    QVERIFY(!f.w->decompressionRun().isActive());
    QVERIFY(f.action->isEnabled());
    QTest::qWait(50);
    QCOMPARE(f.reports, 0);
    QVERIFY(QDir(f.target.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(QDir(f.source.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("DM-Deck16.unr.uz"), QStringLiteral("Queued.unr")}));
    QCOMPARE(f.w->queue()->rowCount(), 1);
}

// The program's end while a batch runs: the window closed (or only
// destroyed) just after the first package is written. The batch stops,
// no message comes, and the folder holds whole packages only.
void TestDecompressWindow::closedWhileRunning_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("closed, then destroyed") << true;
    QTest::newRow("destroyed") << false;
}

void TestDecompressWindow::closedWhileRunning()
{
    QFETCH(bool, close);

    DecompressFixture f;
    const int count = 8;
    const QByteArray package = f.makeUz(QStringLiteral("DM-Big.unr"), 8 << 20);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("DM-Big%1.unr.uz").arg(i);
        QVERIFY(QFile::copy(f.uzPath(QStringLiteral("DM-Big.unr")), f.source.filePath(name)));
        f.files.append(name);
    }
    bool gone = false;
    QElapsedTimer clock;
    qint64 firstFileMs = 0;
    QObject::connect(&f.w->decompressionRun(), &DecompressionRun::fileFinished, f.w,
                     [&](const decompression::Result &) {
                         firstFileMs = clock.elapsed();
                         if (close)
                             f.w->close();
                         QTimer::singleShot(0, [&] {
                             f.fx.win.reset();
                             gone = true;
                         });
                     }, Qt::SingleShotConnection);
    clock.start();
    f.choose();
    QTRY_VERIFY_WITH_TIMEOUT(gone, 60000);
    const QDir target(f.target.path());
    const auto listed = [&] { return target.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    const QStringList left = listed();
    // Time enough for the rest of the batch, were it still going on.
    QTest::qWait(int(std::clamp<qint64>(firstFileMs * count, 100, 10000)));
    QCOMPARE(listed(), left);
    QCOMPARE(f.reports, 0);
    // The first package, and at most the one under way when it ended.
    QVERIFY2(!left.isEmpty() && left.size() <= 2, qPrintable(left.join(QLatin1Char(' '))));
    for (const QString &name : left) {
        QVERIFY2(name.startsWith(QLatin1String("DM-Big")) && name.endsWith(QLatin1String(".unr")), qPrintable(name));
        QVERIFY2(readAll(target.filePath(name)) == package, qPrintable(name));
    }
}

void TestDecompressWindow::filesGivenToTheProgram_data()
{
    // Names in the source folder; "/" at the end makes a folder.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("queued");  // besides the fixture's row
    QTest::addColumn<QStringList>("written"); // in the chosen folder
    QTest::addColumn<bool>("chooseFolder");
    QTest::addColumn<int>("errors");

    QTest::newRow("packages: queued") << QStringList{"DM-Deck16.unr", "Razor.umx"}
                                      << QStringList{"DM-Deck16.unr", "Razor.umx"} << QStringList{} << true << 0;
    QTest::newRow(".uz files: decompressed into the folder chosen")
        << QStringList{"DM-Deck16.unr.uz", "Skies.UTX.UZ"} << QStringList{} << QStringList{"DM-Deck16.unr", "Skies.UTX"}
        << true << 0;
    QTest::newRow("both") << QStringList{"Razor.umx", "DM-Deck16.unr.uz"} << QStringList{"Razor.umx"}
                          << QStringList{"DM-Deck16.unr"} << true << 0;
    QTest::newRow("the folder dialog cancelled: nothing written")
        << QStringList{"Razor.umx", "DM-Deck16.unr.uz"} << QStringList{"Razor.umx"} << QStringList{} << false << 0;
    // As a drop: the folder is said and ends the queueing; the .uz files are offered all the same.
    QTest::newRow("a folder among them") << QStringList{"Razor.umx", "Maps/", "Botpack.u", "DM-Deck16.unr.uz"}
                                         << QStringList{"Razor.umx"} << QStringList{"DM-Deck16.unr"} << true << 1;
    QTest::newRow("a folder named like a .uz file is no .uz file")
        << QStringList{"Old.uz/"} << QStringList{} << QStringList{} << true << 1;
}

// What the program is opened with ("gromble FILE...", the system's "Open
// with"): packages go into the queue as a drop puts them there, .uz files
// into the decompression, which asks for its folder only.
void TestDecompressWindow::filesGivenToTheProgram()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, queued);
    QFETCH(QStringList, written);
    QFETCH(bool, chooseFolder);
    QFETCH(int, errors);

    DecompressFixture f;
    if (!chooseFolder)
        f.folder.clear();
    testsupport::ErrorCapture reports;
    QStringList paths;
    for (const QString &name : given) {
        const QString path = QDir::toNativeSeparators(f.source.filePath(name.endsWith('/') ? name.chopped(1) : name));
        if (name.endsWith('/'))
            QVERIFY(QDir().mkpath(path));
        else if (name.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive)) {
            f.makeUz(name.chopped(3));
            // Made as "<package>.uz", given as spelt (where case counts).
            if (!QFileInfo::exists(path))
                QVERIFY(QFile::rename(f.uzPath(name.chopped(3)), path));
        } else
            QVERIFY(writeAll(path, testsupport::samplePackage(1000, 5)));
        paths.append(path);
    }
    f.w->openFiles(paths);
    const bool uzGiven = std::any_of(given.begin(), given.end(), [](const QString &name) {
        return name.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive);
    });
    if (uzGiven && chooseFolder)
        QTRY_COMPARE_WITH_TIMEOUT(f.reports, 1, 30000);
    QTest::qWait(20);
    QCOMPARE(reports.reports.size(), errors);

    QStringList expectedRows{f.queued};
    for (const QString &name : queued)
        expectedRows.append(QDir::toNativeSeparators(f.source.filePath(name)));
    QStringList rows;
    for (int r = 0; r < f.w->queue()->rowCount(); ++r)
        rows.append(f.w->queue()->caption(r));
    rows.sort();
    expectedRows.sort();
    QCOMPARE(rows, expectedRows);

    // No files dialog: the folder's is the only one, and only for .uz files.
    QStringList dialogs;
    for (const WindowFixture::Dialog &d : f.fx.dialogs)
        dialogs.append(d.className);
    QStringList expectedDialogs;
    if (uzGiven)
        expectedDialogs << QStringLiteral("QFileDialog");
    if (uzGiven && chooseFolder)
        expectedDialogs << QStringLiteral("QMessageBox");
    QCOMPARE(dialogs, expectedDialogs);
    QStringList inTarget = QDir(f.target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    inTarget.sort();
    QCOMPARE(inTarget, written);
    if (f.reports > 0)
        QVERIFY2(f.reportText.contains(QStringLiteral("\nFolder: ") + QDir::toNativeSeparators(f.target.path()),
                                       FolderCase),
                 qPrintable(f.reportText));
}

QTEST_MAIN(TestDecompressWindow)
#include "tst_decompresswindow.moc"
