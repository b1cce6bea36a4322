/*
 * Follows the window's settings from their sources into the window and back into Gromble.ini. Each
 * test builds a WindowFixture, points its services at a FakeRegistry and lays out the file before
 * create(), because the settings are read when the window is shown; close() writes them, and the
 * file is then compared. Tests of a restart destroy the first window and create a second on the
 * same fixture, so that the file alone carries the values over. Comparisons through
 * withoutLayout() leave the layout of the file out of account.
 */
#include "app/applicationtitle.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "controls/spinedit.h"
#include "inilayout.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/nonregular.h"
#include "support/testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The game's registry entries as a test wants them; records the look-ups.
class FakeRegistry : public platform::Registry
{
public:
    // An empty string is a third case: the key is there but its value isn't, and the search goes
    // on as if there were no entry.
    std::optional<QString> uninstallString; // nullopt: the key isn't there
    std::optional<QString> installedFolder; // nullopt: the key isn't there
    // Mutable because the look-up is const in the interface and still has to be recorded.
    mutable QStringList asked;              // "key|value", in order

    std::optional<QString> machineString(const QString &key, const QString &name) const override
    {
        // Noted before the answer is worked out, so look-ups that find nothing are in the record
        // too.
        asked << key + '|' + name;
        // Registry keys don't depend on case, so the key is compared without it. A key that
        // matches neither entry counts as absent.
        if (key.compare(kUninstall, Qt::CaseInsensitive) == 0 && name == "UninstallString")
            return uninstallString;
        if (key.compare(kInstalledApps, Qt::CaseInsensitive) == 0 && name == "Folder")
            return installedFolder;
        return std::nullopt;
    }

    // The spelling matters although look-ups ignore case: gameFoundInRegistry() builds the
    // expected record from these two texts and compares it exactly.
    static inline const QString kUninstall =
        "\\software\\microsoft\\windows\\currentversion\\uninstall\\unrealtournament";
    static inline const QString kInstalledApps = "\\SOFTWARE\\Unreal Technology\\Installed Apps\\UnrealTournament";
};

// Rows use "\n"; a row that wants other line breaks spells them.
const QByteArray kNoFile = "<no file>";
// Stands in the tables for an absent key, since a string column can't hold nullopt and an empty
// string already means a key without its value.
const QString kNoKey = "<no key>";

// Gives the bytes as they are on disk; without the text flag, CRLF stays visible. A file that
// can't be opened reads as empty and so fails against any expected content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests share no window, registry or folder: each one makes its own, so they can run alone or
// in any order.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void readAtShowWrittenAtClose_data();
    void readAtShowWrittenAtClose();
    void gameFoundInRegistry_data();
    void gameFoundInRegistry();
    void gameFoundInDataHome_data();
    void gameFoundInDataHome();
    void settingsInTheUserFolder();
    void runOptionsSurviveARestart_data();
    void runOptionsSurviveARestart();
    void maxThreadsSavedWhenUTDirRefused();
    void emptiedSpinEditSavedAsOne();
    void nulEndsEachValue();
    void unwritableFileReportedAtClose_data();
    void unwritableFileReportedAtClose();
};

// Each row goes from the file and registry before the start, through what the window shows, to the
// exact file after closing. registry holds the uninstall entry's string or the mark for no key,
// and timerRuns is the state of tmr_VerCheck after show().
void TestSettings::readAtShowWrittenAtClose_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("registry");
    QTest::addColumn<QString>("utdir");
    QTest::addColumn<int>("maxThreads");
    QTest::addColumn<bool>("timerRuns");
    QTest::addColumn<QByteArray>("after");

    const QString noKey = kNoKey;
    // Without a file the defaults apply, and closing creates the file with both keys.
    QTest::newRow("no file") << kNoFile << noKey << "" << 3 << true
                             << QByteArray("[general]\nutdir=\nMaxThreads=3\n");
    // The game directory comes from the path of the setup program: the file name and the System
    // folder are cut off, so C:\Games\UT\System\Setup.exe gives C:\Games\UT\. It is saved like a
    // directory set by hand.
    QTest::newRow("no file, game in the registry")
        << kNoFile << "C:\\Games\\UT\\System\\Setup.exe" << "C:\\Games\\UT\\" << 3 << true
        << QByteArray("[general]\nutdir=C:\\Games\\UT\\\nMaxThreads=3\n");
    // A missing section is added at the end of the file, after the sections already there.
    QTest::newRow("no section") << QByteArray("[other]\nk=v\n") << noKey << "" << 3 << true
                                << QByteArray("[other]\nk=v\n[general]\nutdir=\nMaxThreads=3\n");
    // A missing key goes to the end of its section and existing lines keep their place, hence
    // MaxThreads before utdir here.
    QTest::newRow("no utdir key") << QByteArray("[general]\nMaxThreads=4\n") << noKey << "" << 4 << true
                                  << QByteArray("[general]\nMaxThreads=4\nutdir=\n");
    // An empty utdir counts as not set. The System folder is recognised in lower case as well.
    QTest::newRow("empty utdir: registry asked")
        << QByteArray("[general]\nutdir=\nMaxThreads=3\n") << "D:\\UT\\system\\uninst.exe" << "D:\\UT\\"
        << 3 << true << QByteArray("[general]\nutdir=D:\\UT\\\nMaxThreads=3\n");
    QTest::newRow("utdir without closing separator kept as it is")
        << QByteArray("[general]\nutdir=E:\\Games\\UT\nMaxThreads=3\n") << noKey << "E:\\Games\\UT" << 3
        << true << QByteArray("[general]\nutdir=E:\\Games\\UT\nMaxThreads=3\n");
    // The number is brought into the range 1 to 9: 0 becomes 1 and, in the next row, 12 becomes 9.
    // The corrected number is what gets saved.
    QTest::newRow("MaxThreads 0") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=0\n") << noKey
                                  << "C:\\UT\\" << 1 << true
                                  << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=1\n");
    QTest::newRow("MaxThreads 12") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=12\n") << noKey
                                   << "C:\\UT\\" << 9 << true
                                   << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=9\n");
    // Text that is no number gives the default of 3, not the lower limit.
    QTest::newRow("MaxThreads abc") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=abc\n") << noKey
                                    << "C:\\UT\\" << 3 << true
                                    << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=3\n");
    // Hexadecimal is read, with 0x here and with $ in the next row, and written back as a decimal
    // number.
    QTest::newRow("MaxThreads 0x5") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=0x5\n") << noKey
                                    << "C:\\UT\\" << 5 << true
                                    << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=5\n");
    QTest::newRow("MaxThreads $9") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=$9\n") << noKey
                                   << "C:\\UT\\" << 9 << true
                                   << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=9\n");
    // Blanks around the name and the value don't count, and the line is written back without them.
    QTest::newRow("MaxThreads blank-padded")
        << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads =   7   \n") << noKey << "C:\\UT\\" << 7
        << true << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=7\n");
    // Only 0 stops the timer; the two rows that follow show that 2 and false leave it running. In
    // all three the line itself stays as it was.
    QTest::newRow("CheckVersion 0 stops the timer, and stays")
        << QByteArray("[general]\nCheckVersion=0\nutdir=C:\\UT\\\nMaxThreads=3\n") << noKey << "C:\\UT\\"
        << 3 << false << QByteArray("[general]\nCheckVersion=0\nutdir=C:\\UT\\\nMaxThreads=3\n");
    QTest::newRow("CheckVersion 2") << QByteArray("[general]\nCheckVersion=2\n") << noKey << "" << 3 << true
                                    << QByteArray("[general]\nCheckVersion=2\nutdir=\nMaxThreads=3\n");
    QTest::newRow("CheckVersion false") << QByteArray("[general]\nCheckVersion=false\n") << noKey << ""
                                        << 3 << true
                                        << QByteArray("[general]\nCheckVersion=false\nutdir=\nMaxThreads=3\n");
    // Single and double quotes around a value are removed on reading and not put back on writing.
    QTest::newRow("quoted values")
        << QByteArray("[general]\nutdir=\"C:\\My Games\\UT\\\"\nMaxThreads='6'\n") << noKey
        << "C:\\My Games\\UT\\" << 6 << true
        << QByteArray("[general]\nutdir=C:\\My Games\\UT\\\nMaxThreads=6\n");
    // Names match whatever their case and padding. The rewritten line keeps its indent and the
    // spelling of its name but loses the blanks around the equals sign and at the end, as in "
    // UtDir=C:\UT\".
    QTest::newRow("blank-padded names and values")
        << QByteArray("  [ General ]  \n   UtDir   =   C:\\UT\\   \n MAXTHREADS= 2\n") << noKey << "C:\\UT\\"
        << 2 << true << QByteArray("  [ General ]  \n   UtDir=C:\\UT\\\n MAXTHREADS=2\n");
    // The second line of each pair is neither used nor removed.
    QTest::newRow("duplicate keys: the first wins")
        << QByteArray("[general]\nutdir=C:\\First\\\nutdir=C:\\Second\\\nMaxThreads=2\nMaxThreads=8\n")
        << noKey << "C:\\First\\" << 2 << true
        << QByteArray("[general]\nutdir=C:\\First\\\nutdir=C:\\Second\\\nMaxThreads=2\nMaxThreads=8\n");
    // New line breaks would have to match the old ones; here every line keeps its CRLF.
    QTest::newRow("CRLF") << QByteArray("[general]\r\nutdir=C:\\UT\\\r\nMaxThreads=4\r\nCheckVersion=0\r\n")
                          << noKey << "C:\\UT\\" << 4 << false
                          << QByteArray("[general]\r\nutdir=C:\\UT\\\r\nMaxThreads=4\r\nCheckVersion=0\r\n");
    // Not a second [general] after a mark taken for text.
    QTest::newRow("UTF-8 with its mark")
        << QByteArray("\xEF\xBB\xBF[general]\nutdir=/jeux/\xC3\xA9t\xC3\xA9/\n") << noKey << "/jeux/\u00e9t\u00e9/"
        << 3 << true << QByteArray("\xEF\xBB\xBF[general]\nutdir=/jeux/\xC3\xA9t\xC3\xA9/\nMaxThreads=3\n");
    QTest::newRow("LF, hand-made, everything else kept")
        << QByteArray("; Gromble\n\n[first]\na=1\n\n[general]\nutdir=C:\\UT\\\nMaxThreads=5\n\n[last]\nb=2\n")
        << noKey << "C:\\UT\\" << 5 << true
        << QByteArray("; Gromble\n\n[first]\na=1\n\n[general]\nutdir=C:\\UT\\\nMaxThreads=5\n\n[last]\nb=2\n");
}

// Creates the window over the prepared file and registry, checks what show() made of them, then
// closes it and checks the file.
void TestSettings::readAtShowWrittenAtClose()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, registry);
    QFETCH(QString, utdir);
    QFETCH(int, maxThreads);
    QFETCH(bool, timerRuns);
    QFETCH(QByteArray, after);

    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    // Otherwise the fake keeps its nullopt, the state without an entry.
    if (registry != kNoKey)
        reg.uninstallString = registry;
    fx.services.registry = &reg;
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    if (file != kNoFile)
        QVERIFY(testsupport::writeFile(ini, file));

    Tfrm_UZ_main &win = fx.create();
    // The timer already runs when the window is created; reading CheckVersion at show() is what
    // may stop it. This line makes sure that the later check sees a change and not a timer that
    // was never started.
    QVERIFY(win.tmr_VerCheck->isActive());
    win.show();
    QCOMPARE(win.utDir(), utdir);
    QCOMPARE(win.se_MaxThreads->intValue(), maxThreads);
    QCOMPARE(win.tmr_VerCheck->isActive(), timerRuns);
    if (timerRuns)
        QCOMPARE(win.tmr_VerCheck->interval(), 5000);

    // Closing does the saving, and must do it without a question or an error report.
    win.close();
    QVERIFY(fx.dialogs.isEmpty());
    QVERIFY(errors.reports.isEmpty());
#ifdef Q_OS_WIN
    // Wine lays out the whole file anew when it writes a key.
    QCOMPARE(withoutLayout(readAll(ini)), withoutLayout(after));
#else
    // Compared byte for byte, so comments, blank lines, indents and foreign sections have to come
    // through unchanged.
    QCOMPARE(readAll(ini), after);
#endif
}

// The column asked holds the look-ups expected, in order, so a row fails if the registry is asked
// too much as well as when the wrong directory is found.
void TestSettings::gameFoundInRegistry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("uninstall");   // kNoKey: no key
    QTest::addColumn<QString>("folder");      // kNoKey: no key
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("utdir");

    const QString u = FakeRegistry::kUninstall + "|UninstallString";
    const QString f = FakeRegistry::kInstalledApps + "|Folder";
    const QString noKey = kNoKey;
    QTest::newRow("utdir set: nothing asked") << QByteArray("[general]\nutdir=C:\\UT\\\n")
                                              << "C:\\Other\\System\\Setup.exe" << "C:\\Third" << QStringList()
                                              << "C:\\UT\\";
    // The folder entry exists too but must not be asked for: an uninstall entry that yields a
    // directory ends the search.
    QTest::newRow("no file: the uninstall entry") << QByteArray() << "D:\\UT\\System\\Setup.exe" << "C:\\Other"
                                                  << QStringList{u} << "D:\\UT\\";
    QTest::newRow("utdir empty: asked at every start")
        << QByteArray("[general]\nutdir=\n") << "D:\\UT\\System\\Setup.exe" << noKey << QStringList{u}
        << "D:\\UT\\";
    // The path ends at its closing quote; the argument after it is no part of the directory.
    QTest::newRow("uninstall entry with its path in quotes")
        << QByteArray() << "\"C:\\Program Files\\UT\\System\\Setup.exe\" /u" << noKey << QStringList{u}
        << "C:\\Program Files\\UT\\";
    // The folder entry names the directory itself, so nothing is cut off; a closing separator is
    // added if it lacks one. The next row has one already and doesn't get a second.
    QTest::newRow("no uninstall entry: the installed game's folder")
        << QByteArray() << noKey << "C:\\UnrealTournament" << QStringList{u, f} << "C:\\UnrealTournament\\";
    QTest::newRow("uninstall entry without its value: the folder")
        << QByteArray() << "" << "E:\\UT\\" << QStringList{u, f} << "E:\\UT\\";
    // An empty folder value counts as nothing found and leaves the directory empty.
    QTest::newRow("folder value empty") << QByteArray() << noKey << "" << QStringList{u, f} << "";
    QTest::newRow("neither") << QByteArray() << noKey << noKey << QStringList{u, f} << "";
}

void TestSettings::gameFoundInRegistry()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, uninstall);
    QFETCH(QString, folder);
    QFETCH(QStringList, asked);
    QFETCH(QString, utdir);
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    // Only real entries are set, so that an empty string from the table reaches the window as a
    // key without a value.
    if (uninstall != kNoKey)
        reg.uninstallString = uninstall;
    if (folder != kNoKey)
        reg.installedFolder = folder;
    fx.services.registry = &reg;
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    // An empty column means no file at all here, not an empty file.
    if (!file.isEmpty())
        QVERIFY(testsupport::writeFile(ini, file));
    Tfrm_UZ_main &win = fx.create();
    win.show();
    // Compared before the window closes, so these are the look-ups made while it was created and
    // shown.
    QCOMPARE(reg.asked, asked);
    QCOMPARE(win.utDir(), utdir);
    // Used as a value from the uninstall entry is: saved at close.
    win.close();
    // Searched for with the line breaks on both sides, so the whole line has to match. With an
    // empty directory the line must be exactly "utdir=", which a longer value wouldn't satisfy.
    QVERIFY2(withoutLayout(readAll(ini)).contains("\nutdir=" + utdir.toLocal8Bit() + '\n'),
             readAll(ini).constData());
    QVERIFY(errors.reports.isEmpty());
}

// The rows set out the order of the sources: the file first, then the registry, and the data home
// only when neither has a directory.
void TestSettings::gameFoundInDataHome_data()
{
    QTest::addColumn<QString>("layout");       // under the data home; "": nothing there
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("registryHasIt");
    QTest::addColumn<QString>("utdir");        // "<game>": the installer's folder
    QTest::newRow("the community installer's folder") << "OldUnreal/UnrealTournament/System/ucc.exe"
                                                      << QByteArray() << false << "<game>";
    QTest::newRow("utdir empty: looked for") << "OldUnreal/UnrealTournament/System/ucc.exe"
                                             << QByteArray("[general]\nutdir=\n") << false << "<game>";
    // The right folders alone aren't enough. With some other file than ucc.exe in System, the
    // place isn't taken for the game.
    QTest::newRow("the folder without a compressor") << "OldUnreal/UnrealTournament/System/Core.u"
                                                     << QByteArray() << false << "";
    QTest::newRow("nothing there") << "" << QByteArray() << false << "";
    QTest::newRow("utdir set wins") << "OldUnreal/UnrealTournament/System/ucc.exe"
                                    << QByteArray("[general]\nutdir=/games/UT/\n") << false << "/games/UT/";
    QTest::newRow("the registry wins") << "OldUnreal/UnrealTournament/System/ucc.exe" << QByteArray() << true
                                       << "C:\\UT\\";
}

// On Linux, with nothing else to go by, the game is looked for where its
// community installer puts it.
void TestSettings::gameFoundInDataHome()
{
#ifdef Q_OS_WIN
    // The body below is compiled only on other systems, so on Windows every row is reported as
    // skipped.
    QSKIP("the registry tells on Windows");
#else
    QFETCH(QString, layout);
    QFETCH(QByteArray, file);
    QFETCH(bool, registryHasIt);
    QFETCH(QString, utdir);
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    // Left without entries, it answers every look-up with nothing, so the search gets as far as
    // the data home.
    FakeRegistry reg;
    if (registryHasIt)
        reg.uninstallString = "C:\\UT\\System\\Setup.exe";
    fx.services.registry = &reg;
    QTemporaryDir dataHome;
    // Set before the window is created, and empty unless the row puts something there, so a game
    // installed on the test machine can't be found by mistake.
    fx.services.dataHome = dataHome.path();
    if (!layout.isEmpty()) {
        const QString path = dataHome.filePath(layout);
        QVERIFY(testsupport::writeFile(path, "#!/bin/sh\n"));
        // Core.u is made executable in the same way, so the two kinds of rows differ in the file's
        // name alone.
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
    }
    if (!file.isEmpty())
        QVERIFY(testsupport::writeFile(QDir(fx.programDir()).filePath("Gromble.ini"), file));
    Tfrm_UZ_main &win = fx.create();
    win.show();
    // The temporary path is known only now, hence the mark in the table. The directory is expected
    // with its closing separator.
    QCOMPARE(win.utDir(), utdir == "<game>" ? dataHome.filePath("OldUnreal/UnrealTournament/") : utdir);
    QVERIFY(errors.reports.isEmpty());
#endif
}

// An installed program keeps its settings in the per-user folder, read at
// start and written at close, the folder made when it is missing.
void TestSettings::settingsInTheUserFolder()
{
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    QTemporaryDir config;
    // The temporary folder is empty, so the Gromble folder inside it doesn't exist yet and has to
    // be made at close.
    const QString ini = QDir::toNativeSeparators(config.filePath("Gromble/Gromble.ini"));
    // Takes the place of the file in the program folder for both windows of this test.
    fx.services.settingsFile = ini;
    {
        Tfrm_UZ_main &win = fx.create();
        win.show();
        win.se_MaxThreads->setValue(6);
        win.close();
    }
    QCOMPARE(withoutLayout(readAll(ini)), QByteArray("[general]\nutdir=\nMaxThreads=6\n"));
    // With a settings file given, nothing may be left behind in the program folder, not even an
    // empty Gromble.ini.
    QCOMPARE(QDir(fx.programDir()).entryList(QDir::Files), QStringList());
    // The first window is destroyed before the second is created, so the 6 read below can only
    // have come from the file.
    fx.win.reset();
    Tfrm_UZ_main &again = fx.create();
    again.show();
    QCOMPARE(again.se_MaxThreads->intValue(), 6);
    QVERIFY(fx.dialogs.isEmpty());
    QVERIFY(errors.reports.isEmpty());
}

// Each row changes at most one option in the first window, then states the file and the options
// after a restart. "<redirect>" stands for the folder chosen in the dialog, a temporary path not
// known until the test runs.
void TestSettings::runOptionsSurviveARestart_data()
{
    QTest::addColumn<QByteArray>("file");  // before the first start
    QTest::addColumn<QString>("change");   // "skip on", "skip off", "redirect", "no redirect", "own on", "own off"
    QTest::addColumn<QByteArray>("after"); // the file after the first close
    QTest::addColumn<bool>("skip");        // after the restart
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<bool>("own"); // Gromble's own compressor

    // The option's key appears only once the option has been changed; rows that leave it alone
    // have no such line.
    QTest::newRow("skipping turned on")
        << QByteArray("[general]\nutdir=\nMaxThreads=3\n") << "skip on"
        << QByteArray("[general]\nutdir=\nMaxThreads=3\nSkipUpToDate=1\n") << true << "" << false;
    // Turning an option off writes 0 in place and doesn't remove the line. In the same way,
    // clearing the redirect folder leaves its key with an empty value.
    QTest::newRow("skipping turned off")
        << QByteArray("[general]\nSkipUpToDate=1\n") << "skip off"
        << QByteArray("[general]\nSkipUpToDate=0\nutdir=\nMaxThreads=3\n") << false << "" << false;
    QTest::newRow("a redirect folder chosen")
        << QByteArray("[general]\nutdir=\nMaxThreads=3\n") << "redirect"
        << QByteArray("[general]\nutdir=\nMaxThreads=3\nRedirectDir=<redirect>\n") << false << "<redirect>" << false;
    QTest::newRow("the redirect folder cleared")
        << QByteArray("[general]\nRedirectDir=/srv/redirect\nSkipUpToDate=1\n") << "no redirect"
        << QByteArray("[general]\nRedirectDir=\nSkipUpToDate=1\nutdir=\nMaxThreads=3\n") << true << "" << false;
    QTest::newRow("Gromble's own compressor chosen")
        << QByteArray("[general]\nutdir=\nMaxThreads=3\n") << "own on"
        << QByteArray("[general]\nutdir=\nMaxThreads=3\nCompressor=builtin\n") << false << "" << true;
    // The choice is written out as "game", though a file without the key means the same.
    QTest::newRow("the game's compressor chosen again")
        << QByteArray("[general]\nCompressor=builtin\n") << "own off"
        << QByteArray("[general]\nCompressor=game\nutdir=\nMaxThreads=3\n") << false << "" << false;
    // Lines that weren't touched keep their spelling. " BuiltIn" counts as the built-in compressor
    // despite its blank and capitals, whereas "yes" doesn't switch skipping on, which takes 1.
    QTest::newRow("kept as they were: nothing written for them")
        << QByteArray("[general]\nRedirectDir=/srv/redirect\nSkipUpToDate=yes\nCompressor= BuiltIn\n") << ""
        << QByteArray("[general]\nRedirectDir=/srv/redirect\nSkipUpToDate=yes\nCompressor= BuiltIn\nutdir=\nMaxThreads=3\n")
        << false << "/srv/redirect" << true;
    // An unknown name falls back to the game's compressor for the run but isn't overwritten.
    QTest::newRow("a compressor it doesn't know is the game's, and kept")
        << QByteArray("[general]\nCompressor=faster\n") << ""
        << QByteArray("[general]\nCompressor=faster\nutdir=\nMaxThreads=3\n") << false << "" << false;
}

void TestSettings::runOptionsSurviveARestart()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, change);
    QFETCH(QByteArray, after);
    QFETCH(bool, skip);
    QFETCH(QString, redirect);
    QFETCH(bool, own);

    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    QTemporaryDir chosen;
    const QString chosenPath = QDir::toNativeSeparators(chosen.path());
    // Answers the folder dialog opened by chooseRedirectAction with the temporary folder.
    fx.answerDialog = [&](QDialog &d) { return testsupport::chooseFolderIn(d, chosen.path()); };
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    QVERIFY(testsupport::writeFile(ini, file));
    // Looks in the fixture's current window at each call, so the same helper serves the first
    // window and, after the restart, the second.
    const auto action = [&](const char *name) {
        return fx.window().findChild<QAction *>(QLatin1String(name));
    };
    {
        Tfrm_UZ_main &win = fx.create();
        win.show();
        if (change == "skip on" || change == "skip off")
            action("skipUpToDateAction")->setChecked(change == "skip on");
        else if (change == "redirect")
            action("chooseRedirectAction")->trigger();
        else if (change == "no redirect")
            action("clearRedirectAction")->trigger();
        else if (change == "own on" || change == "own off")
            action("builtinCompressorAction")->setChecked(change == "own on");
        win.close();
    }
    // Filled in only now, with the path in the form and encoding in which the file is expected to
    // hold it.
    after.replace("<redirect>", chosenPath.toUtf8());
#ifdef Q_OS_WIN
    // The dialog may hand the folder back in another case.
    QCOMPARE(withoutLayout(readAll(ini)).toLower(), withoutLayout(after).toLower());
#else
    QCOMPARE(withoutLayout(readAll(ini)), withoutLayout(after));
#endif

    // Ends the first window, so that the second has nothing but the file to go by.
    fx.win.reset();
    Tfrm_UZ_main &again = fx.create();
    again.show();
    QCOMPARE(action("skipUpToDateAction")->isChecked(), skip);
    QCOMPARE(action("builtinCompressorAction")->isChecked(), own);
    auto *menu = again.findChild<QMenu *>(QStringLiteral("pm_Files"));
    // Sent by hand in place of opening the menu, so that its entries are brought up to date before
    // they are read.
    emit menu->aboutToShow();
    QCOMPARE(action("clearRedirectAction")->isEnabled(), !redirect.isEmpty());
    // Without a redirect folder only the disabled clear action is checked. Otherwise the folder
    // must appear in the text of the action; case is ignored, since a dialog may return the path
    // in another one.
    if (!redirect.isEmpty()) {
        redirect.replace("<redirect>", chosenPath);
        QCOMPARE(action("chooseRedirectAction")->text().toLower(),
                 QStringLiteral("Redirect folder: %1...").arg(redirect).toLower());
    }
    QVERIFY(errors.reports.isEmpty());
}

// A game directory the file can't hold costs only itself: MaxThreads is saved.
void TestSettings::maxThreadsSavedWhenUTDirRefused()
{
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    // Starts from a valid directory, so the final check can tell a refused value, which leaves
    // /old/ in place, from an emptied one.
    QVERIFY(testsupport::writeFile(ini, "[general]\nutdir=/old/\nMaxThreads=3\n"));
    Tfrm_UZ_main &win = fx.create();
    win.show();
    // A folder name may hold a line break; the file can't.
    win.setUTDir("/games/UT\n[evil]/");
    // Changed along with the directory: it has to be saved even though the value saved beside it
    // is refused.
    win.se_MaxThreads->setValue(8);
    win.close();
    // Written as it is, the directory would break into two lines, the second looking like a
    // section named evil. Neither part may reach the file.
    QCOMPARE(withoutLayout(readAll(ini)), QByteArray("[general]\nutdir=/old/\nMaxThreads=8\n"));
    // One message in all, and it gives the reason.
    QCOMPARE(fx.dialogs.size(), 1);
    QVERIFY2(fx.dialogs[0].text.contains("line break"), qPrintable(fx.dialogs[0].text));
    QVERIFY(errors.reports.isEmpty());
}

// The digit removed with Delete reads as 1, for a run and for the file.
void TestSettings::emptiedSpinEditSavedAsOne()
{
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    // 7 is neither the default of 3 nor the expected 1, so the result shows which rule was
    // applied.
    QVERIFY(testsupport::writeFile(ini, "[general]\nutdir=\nMaxThreads=7\n"));
    Tfrm_UZ_main &win = fx.create();
    win.show();
    // Puts the cursor before the digit without selecting it, so that Delete has something to
    // remove.
    win.se_MaxThreads->findChild<QLineEdit *>()->home(false);
    QTest::keyClick(win.se_MaxThreads, Qt::Key_Delete);
    // The field really stays empty and no digit is put back; the 1 comes from intValue() alone.
    QCOMPARE(win.se_MaxThreads->findChild<QLineEdit *>()->text(), QString());
    QCOMPARE(win.se_MaxThreads->intValue(), 1);
    win.close();
    QCOMPARE(withoutLayout(readAll(ini)), QByteArray("[general]\nutdir=\nMaxThreads=1\n"));
    QVERIFY(errors.reports.isEmpty());
}

// A NUL in a value ends it, as in the C string the Windows functions hand
// over: the folders name no file with a NUL in it, and what is saved at
// close is the value as read.
void TestSettings::nulEndsEachValue()
{
    // Qt prints this warning when it is given a path with a NUL in it. Turning it into a failure
    // catches such a path even where the file access itself would go unnoticed.
    QTest::failOnWarning(QRegularExpression("Broken filename"));
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    QTemporaryDir game;
    const QString gameDir = QDir::toNativeSeparators(game.path()) + QDir::separator();
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    // The literals keep their full length, so the NULs inside them get into the file; a plain C
    // string would end at the first one. Each of the four values has its NUL in another setting: a
    // path, a number, a switch and the redirect folder.
    QVERIFY(testsupport::writeFile(ini, "[general]\nutdir=" + gameDir.toLocal8Bit()
                                            + QByteArrayLiteral("\0junk\nMaxThreads=5\0 9\nSkipUpToDate=1\0")
                                            + QByteArrayLiteral("\nRedirectDir=/srv/r\0junk\n")));
    Tfrm_UZ_main &win = fx.create();
    win.show();
    QCOMPARE(win.utDir(), gameDir);
    // The 9 after the NUL is dropped: the value is 5, neither 59 nor the default that unreadable
    // text gives.
    QCOMPARE(win.se_MaxThreads->intValue(), 5);
    QVERIFY(win.findChild<QAction *>("skipUpToDateAction")->isChecked());
    // The text of the action is brought up to date when the menu is about to open, so the signal
    // is sent before reading it.
    emit win.findChild<QMenu *>(QStringLiteral("pm_Files"))->aboutToShow();
    QCOMPARE(win.findChild<QAction *>("chooseRedirectAction")->text(),
             QStringLiteral("Redirect folder: /srv/r..."));
    win.close();
    // Read back through the profile functions, with a default that is no possible directory, so a
    // missing key can't pass for a saved one.
    QCOMPARE(platform::readProfileString(ini, "general", "utdir", kNoKey), gameDir);
    QVERIFY(fx.dialogs.isEmpty());
    QVERIFY(errors.reports.isEmpty());
}

// The words are handed on to nonregular::make() and stillThere(), so they have to be kinds that
// both of them know.
void TestSettings::unwritableFileReportedAtClose_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a FIFO") << "FIFO";
    QTest::newRow("a link to a FIFO") << "link to a FIFO";
    QTest::newRow("a socket") << "socket";
    QTest::newRow("a device") << "device";
}

// Something that is no file stands where the file should be (a folder: as
// root, a read-only folder would still be writable). The window starts with
// the defaults, without waiting for a FIFO's writer; at close the user is
// told which file wasn't saved and why, the window closes all the same, and
// the thing is left as it was.
void TestSettings::unwritableFileReportedAtClose()
{
    QFETCH(QString, kind);
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    // The message box is checked for this title below. It belongs to the process, and no other
    // step in this program sets it.
    ApplicationTitle::instance().setText("Gromble");
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    // An empty answer means that the thing was made. Otherwise it is the reason why this system
    // can't make it, and the row is skipped with that reason.
    if (const QString why = nonregular::make(kind, ini); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Set up before the window, since opening a FIFO for reading can block until somebody writes
    // to it. It records whether it had to step in, which is checked after closing.
    nonregular::FifoRescue rescue(ini);
    Tfrm_UZ_main &win = fx.create();
    win.show();
    // Nothing could be read, so the defaults apply, and so far no message has been asked for: the
    // one expected below belongs to closing.
    QCOMPARE(win.se_MaxThreads->intValue(), 3);
    QCOMPARE(win.utDir(), QString());
    win.close();
    QVERIFY2(!rescue.rescued(), "waited for a writer");
    // The failed saving must not keep the window open.
    QVERIFY(!win.isVisible());
    // One box for the file, though closing has more than one value to save.
    QCOMPARE(fx.dialogs.size(), 1);
    QCOMPARE(fx.dialogs[0].className, "QMessageBox");
    QCOMPARE(fx.dialogs[0].title, "Gromble");
    QVERIFY2(fx.dialogs[0].text.contains(QDir::toNativeSeparators(ini)), qPrintable(fx.dialogs[0].text));
    // ...and why.
    QVERIFY2(fx.dialogs[0].text.contains(QStringLiteral("It is a")), qPrintable(fx.dialogs[0].text));
    // Saving must not have replaced or removed what stood at the path.
    QVERIFY(nonregular::stillThere(kind, ini));
    QVERIFY(errors.reports.isEmpty());
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
