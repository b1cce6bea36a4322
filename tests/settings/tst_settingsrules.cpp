/*
 * Checks the rules by which settings are located, read and interpreted, mostly as tables of input
 * and expected answer. Number parsing, the thread limit, the game directory taken from an
 * uninstall command and the first folder listed are tested on plain text, without files.
 * settingsFileChosen() and readFile() work in a temporary folder and may put a FIFO, device or
 * folder where the settings file belongs; a FifoRescue made before the call then tells whether the
 * code got stuck opening it. Rows that the platform can't set up are skipped, not failed.
 */
#include "settings/settings.h"
#include "support/filesupport.h"
#include "support/readonlyfolder.h"
#include "support/nonregular.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows for integers() through the name integers_data(), and likewise for the
    // pairs below; a table whose name doesn't match is not used.
    void integers_data();
    void integers();
    void maxThreadsClamped_data();
    void maxThreadsClamped();
    void utDirFromUninstallString_data();
    void utDirFromUninstallString();
    void utDirFromFolder_data();
    void utDirFromFolder();
    void firstListing_data();
    void firstListing();
    void settingsFileChosen_data();
    void settingsFileChosen();
    void systemProgramFolders_data();
    void systemProgramFolders();
    void readFile_data();
    void readFile();
    void unknownValues_data();
    void unknownValues();
};

// The form accepted is blanks, then a sign, then "$" or "0x" for hexadecimal, then digits up to
// the very end. The parts before the digits may be absent; the digits may not.
void TestSettingsRules::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInteger");
    // Ignored where isInteger is false; the 0 there is a filler.
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "5" << true << 5;
    QTest::newRow("leading blanks") << "   7" << true << 7;
    QTest::newRow("plus sign") << "+4" << true << 4;
    QTest::newRow("minus sign") << "-12" << true << -12;
    QTest::newRow("blanks then sign") << "  -3" << true << -3;
    QTest::newRow("dollar hex") << "$9" << true << 9;
    // 1 * 16 + 15 = 31, with the letters in lower case; a later row has them in upper case.
    QTest::newRow("dollar hex letters") << "$1f" << true << 31;
    QTest::newRow("0x hex") << "0x5" << true << 5;
    QTest::newRow("0X hex upper") << "0XA" << true << 10;
    QTest::newRow("signed hex") << "-$10" << true << -16;
    // Hexadecimal may fill all 32 bits and is then taken as a signed number: $FFFFFFFF is
    // 4294967295, which becomes -1. Decimal has no such wrap, as "decimal overflow" below shows.
    QTest::newRow("hex wraps into the negative") << "$FFFFFFFF" << true << -1;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 alone doesn't fit an int, so that a plain
    // -2147483648 would have a wider type.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("word") << "abc" << false << 0;
    QTest::newRow("word false") << "false" << false << 0;
    // Blanks are accepted in front but not behind, so a caller that wants both must trim first.
    QTest::newRow("trailing blank") << "5 " << false << 0;
    QTest::newRow("trailing text") << "5x" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("dollar alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("hex digit in decimal") << "1a" << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("tab is not a blank") << "\t5" << false << 0;
    // One more than the largest int. It is refused, not wrapped or cut to the limit.
    QTest::newRow("decimal overflow") << "2147483648" << false << 0;
    // Nine hexadecimal digits, 2 to the power of 32: one more than 32 bits can hold.
    QTest::newRow("hex overflow") << "$100000000" << false << 0;
    QTest::newRow("decimal point") << "3.0" << false << 0;
}

void TestSettingsRules::integers()
{
    QFETCH(QString, text);
    QFETCH(bool, isInteger);
    QFETCH(int, value);
    const std::optional<int> parsed = settings::parseInteger(text);
    // Compared first: a mismatch leaves the test here, so the value below is read only when there
    // is one.
    QCOMPARE(parsed.has_value(), isInteger);
    if (isInteger)
        QCOMPARE(*parsed, value);
}

// The range is 1 to 9, both ends included; values outside move to the nearer end, so -5 gives 1
// and 12 gives 9.
void TestSettingsRules::maxThreadsClamped_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("clamped");
    QTest::newRow("zero to the minimum") << 0 << 1;
    QTest::newRow("negative") << -5 << 1;
    QTest::newRow("lower bound") << 1 << 1;
    QTest::newRow("inside") << 5 << 5;
    QTest::newRow("upper bound") << 9 << 9;
    QTest::newRow("twelve to the maximum") << 12 << 9;
}

void TestSettingsRules::maxThreadsClamped()
{
    QFETCH(int, value);
    QFETCH(int, clamped);
    QCOMPARE(settings::clampMaxThreads(value), clamped);
}

// The answer is the folder of the program named in the command, less a last folder called System
// in whatever case. It ends in a backslash, or is empty when the command names no folder.
void TestSettingsRules::utDirFromUninstallString_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("utdir");
    QTest::newRow("setup in the system folder") << "D:\\Games\\UT\\System\\Setup.exe" << "D:\\Games\\UT\\";
    QTest::newRow("system in any case") << "C:\\UnrealTournament\\SYSTEM\\uninst.exe"
                                        << "C:\\UnrealTournament\\";
    // Without quotes the arguments still have to be told from the path; here they follow the
    // program after a blank.
    QTest::newRow("with arguments after it") << "C:\\UT\\System\\Setup.exe uninstall \"UnrealTournament\""
                                             << "C:\\UT\\";
    // The shapes that used to lose eight characters whatever they were.
    QTest::newRow("setup in the base directory") << "D:\\Games\\UT\\Setup.exe" << "D:\\Games\\UT\\";
    // The root keeps its backslash: "C:" alone would mean the current folder on that drive.
    QTest::newRow("setup in a drive's root") << "C:\\setup.exe" << "C:\\";
    // The whole folder name has to be System. Comparing just the end of the path would cut
    // "Mysystem" in two.
    QTest::newRow("folder merely ending in system") << "D:\\Games\\Mysystem\\Setup.exe"
                                                    << "D:\\Games\\Mysystem\\";
    // There is no backslash to cut at, so the drive is kept and one is added.
    QTest::newRow("drive and file") << "C:setup.exe" << "C:\\";
    QTest::newRow("no directory") << "setup.exe" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("program path in quotes") << "\"C:\\UT\\System\\Setup.exe\"" << "C:\\UT\\";
    // What follows the closing quote must be dropped before the last backslash is looked for,
    // since the argument "C:\x\" holds backslashes of its own. Blanks inside the quotes belong to
    // the path.
    QTest::newRow("quoted, with blanks and arguments")
        << "\"C:\\Program Files (x86)\\Unreal Tournament\\System\\Setup.exe\" /uninstall \"C:\\x\\\""
        << "C:\\Program Files (x86)\\Unreal Tournament\\";
    QTest::newRow("the newer installer's uninstaller, quoted")
        << "\"C:\\UnrealTournament\\Uninstall_ut99.exe\"" << "C:\\UnrealTournament\\";
    // With no closing quote the rest of the command is taken as the path.
    QTest::newRow("opening quote only") << "\"C:\\UT\\System\\Setup.exe" << "C:\\UT\\";
}

// The result ends in one separator: added when missing, not doubled when there. An empty folder
// stays empty and doesn't become "\", which would mean a drive's root.
void TestSettingsRules::utDirFromFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("utdir");
    QTest::newRow("folder") << "C:\\UnrealTournament" << "C:\\UnrealTournament\\";
    QTest::newRow("folder with its separator") << "D:\\Games\\UT\\" << "D:\\Games\\UT\\";
    QTest::newRow("empty") << "" << "";
}

void TestSettingsRules::utDirFromFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, utdir);
    QCOMPARE(settings::utDirFromFolder(folder), utdir);
}

void TestSettingsRules::utDirFromUninstallString()
{
    QFETCH(QString, command);
    QFETCH(QString, utdir);
    QCOMPARE(settings::utDirFromUninstallString(command), utdir);
}

// Each row gives an answer for Windows and one for elsewhere. An empty one marks a row that makes
// no sense on that system, and firstListing() skips it.
void TestSettingsRules::firstListing_data()
{
    QTest::addColumn<QString>("utdir");
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("elsewhere");
    QTest::newRow("game directory, lower-cased on Windows only")
        << "C:\\Games\\UT\\" << "C:/Program Files/Gromble" << "c:\\games\\ut\\" << "C:\\Games\\UT\\";
    // A game directory is taken as it stands, with no separator added. The program's folder, used
    // when there is no game directory, does get one, as the next row shows.
    QTest::newRow("game directory without its separator stays so")
        << "D:\\UT" << "C:/x" << "d:\\ut" << "D:\\UT";
    QTest::newRow("no game directory: the program's folder")
        << "" << "C:/Program Files/Gromble" << "c:\\program files\\gromble\\" << "";
    QTest::newRow("Linux game directory keeps its case") << "/home/Me/UT/" << "/opt/Gromble"
                                                         << "" << "/home/Me/UT/";
    QTest::newRow("Linux program folder") << "" << "/opt/Gromble" << "" << "/opt/Gromble/";
}

void TestSettingsRules::firstListing()
{
    QFETCH(QString, utdir);
    QFETCH(QString, programDir);
#ifdef Q_OS_WIN
    // Fetched inside the branch, so that the column meant for the other system doesn't leave an
    // unused variable.
    QFETCH(QString, windows);
    if (windows.isEmpty())
        QSKIP("a Linux case");
    QCOMPARE(settings::firstListing(utdir, programDir), windows);
#else
    QFETCH(QString, elsewhere);
    if (elsewhere.isEmpty())
        QSKIP("a Windows case");
    QCOMPARE(settings::firstListing(utdir, programDir), elsewhere);
#endif
}

// The file beside the program is chosen when it exists already, when the folder can take one, or
// when no per-user folder is known. Otherwise the per-user folder is chosen.
void TestSettingsRules::settingsFileChosen_data()
{
    QTest::addColumn<QString>("besideIt"); // what is called Gromble.ini beside the program: "" nothing
    QTest::addColumn<bool>("folderReadOnly");
    QTest::addColumn<bool>("userFolderKnown");
    QTest::addColumn<bool>("beside");
    QTest::newRow("portable: the program's folder takes the file") << "" << false << true << true;
    QTest::newRow("portable, a file already there") << "file" << false << true << true;
    QTest::newRow("installed: read-only folder, no file there") << "" << true << true << false;
    // An existing file wins even though it can't be written to: its settings would be passed over
    // if the user's folder were chosen.
    QTest::newRow("read-only folder holding a Gromble.ini") << "file" << true << true << true;
    // With nowhere else to go, the program's folder is the answer although it is read-only.
    QTest::newRow("no per-user folder known") << "" << true << false << true;
    // Only a file is settings already there; and the FIFO is never opened.
    QTest::newRow("read-only folder holding a FIFO of the name") << "FIFO" << true << true << false;
    QTest::newRow("read-only folder holding a folder of the name") << "folder" << true << true << false;
    QTest::newRow("read-only folder holding a device of the name") << "device" << true << true << false;
    // Being able to write to the folder is enough here: the FIFO of that name doesn't send the
    // settings to the user's folder.
    QTest::newRow("portable, a FIFO of the name there") << "FIFO" << false << true << true;
}

void TestSettingsRules::systemProgramFolders_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("system");
#ifdef Q_OS_WIN
    // The names in angle brackets are environment variables, filled in by systemProgramFolders(),
    // because these folders differ between machines.
    QTest::newRow("Program Files") << "<ProgramFiles>\\Gromble" << true;
    QTest::newRow("its other spelling") << "<programfiles>/gromble/" << true;
    QTest::newRow("Program Files (x86)") << "<ProgramFiles(x86)>\\Gromble" << true;
    QTest::newRow("a folder of the user's") << "C:\\Tools\\Gromble" << false;
    // A match has to end at a folder boundary. Comparing beginnings alone would take "Program
    // Files Old" for a folder inside "Program Files".
    QTest::newRow("merely starting alike") << "<ProgramFiles> Old\\Gromble" << false;
#else
    QTest::newRow("/usr/bin") << "/usr/bin" << true;
    // Passed with a closing slash, which must not change the answer.
    QTest::newRow("/usr/local/bin") << "/usr/local/bin/" << true;
    QTest::newRow("/bin") << "/bin" << true;
    QTest::newRow("a folder of the user's") << "/home/me/Gromble" << false;
    QTest::newRow("/opt, where unpacked copies go") << "/opt/Gromble" << false;
    QTest::newRow("merely starting alike") << "/usrlocal/Gromble" << false;
#endif
}

// Folders no program writes into, whoever runs it (root could write to /usr/bin).
void TestSettingsRules::systemProgramFolders()
{
    QFETCH(QString, dir);
    QFETCH(bool, system);
    // The closing bracket is part of the text replaced, so "<ProgramFiles>" doesn't match inside
    // "<ProgramFiles(x86)>". Case is ignored for the row that spells it in lower case. The Linux
    // rows hold no such text and pass through unchanged.
    for (const char *variable : {"ProgramFiles", "ProgramFiles(x86)"})
        dir.replace(QStringLiteral("<%1>").arg(QLatin1String(variable)), qEnvironmentVariable(variable),
                    Qt::CaseInsensitive);
    QCOMPARE(settings::isSystemProgramFolder(dir), system);
    // The per-user folder passed here need not exist, since the result is compared as text and
    // nothing is written.
    if (system) {
        // And the settings go to the user's folder, with no file tried there.
        QCOMPARE(settings::chooseSettingsFile(dir, "/home/me/.config/Gromble"),
                 QDir::toNativeSeparators("/home/me/.config/Gromble/Gromble.ini"));
    }
}

// Sets up the program's folder as the row says, asks for the settings file once, and checks both
// the answer and that the folder holds just what it held before.
void TestSettingsRules::settingsFileChosen()
{
    QFETCH(QString, besideIt);
    QFETCH(bool, folderReadOnly);
    QFETCH(bool, userFolderKnown);
    QFETCH(bool, beside);
    QTemporaryDir root;
    const QString program = root.filePath("bin");
    const QString user = userFolderKnown ? root.filePath("config/Gromble") : QString();
    // The user's folder is not created, so the choice has to be made without it being there.
    QVERIFY(QDir().mkpath(program));
    const QString ini = program + "/Gromble.ini";
    if (besideIt == "file") {
        QVERIFY(testsupport::writeFile(ini, "[general]\n"));
    } else if (!besideIt.isEmpty()) {
        if (const QString why = nonregular::make(besideIt, ini); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // Held in an optional so that it takes effect just for the rows that ask for it and can be
    // ended early. Declared after root, it is also destroyed before the temporary folder is
    // removed, even when a check fails.
    std::optional<ReadOnlyFolder> readOnly;
    if (folderReadOnly) {
        readOnly.emplace(root.path(), program);
        // Where the folder can't be made read-only the row would prove nothing, so it is skipped
        // with the reason.
        if (!readOnly->active())
            QSKIP(qPrintable(readOnly->whyNot()));
    }
    // Has to exist before the call: opening a FIFO for reading waits until someone opens it for
    // writing, and the test would hang.
    nonregular::FifoRescue rescue(ini);
    const QString chosen = settings::chooseSettingsFile(program, user);
    QVERIFY2(!rescue.rescued(), "waited for a writer");
    // Hidden and System are needed to see a leftover whose name starts with a dot, and to see
    // FIFOs and devices, which Qt otherwise leaves out.
    const QStringList left = QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    readOnly.reset();
    // Both candidates have the same file name, so the folder alone decides. The answer comes with
    // the platform's own separators.
    QCOMPARE(chosen, QDir::toNativeSeparators((beside ? program : user) + "/Gromble.ini"));
    // Finding out leaves nothing behind.
    QCOMPARE(left, besideIt.isEmpty() ? QStringList() : QStringList{"Gromble.ini"});
}

void TestSettingsRules::readFile_data()
{
    QTest::addColumn<QString>("kind");   // "file", or what else stands there
    QTest::addColumn<QByteArray>("text");
    // utdir, MaxThreads, SkipUpToDate, RedirectDir, Compressor, NewFormat
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("problem"); // "%1" the file

    // A key that isn't in the file gives an empty text, not its default; defaults are the concern
    // of whoever interprets the values.
    const QStringList none{"", "", "", "", "", ""};
    const QByteArray all = "[general]\nutdir=/srv/ut/\nMaxThreads=4\nSkipUpToDate=1\nRedirectDir=/srv/r\n"
                           "Compressor=builtin\nNewFormat=1\n";
    QTest::newRow("values") << "file" << all << QStringList{"/srv/ut/", "4", "1", "/srv/r", "builtin", "1"} << "";
    QTest::newRow("no file") << "" << QByteArray() << none << "";
    // QByteArrayLiteral takes its length from the literal, so the NUL bytes inside are kept. A
    // value stops at the NUL: "4\0 9" gives "4". RedirectDir loses its closing quote that way, and
    // the opening quote then stays in the value.
    QTest::newRow("a NUL ends each value")
        << "file"
        << QByteArrayLiteral("[general]\nutdir=/srv/ut/\0junk\nMaxThreads=4\0 9\nSkipUpToDate=1\0\n"
                             "RedirectDir=\"/srv/r\0junk\"\n")
        << QStringList{"/srv/ut/", "4", "1", "\"/srv/r", "", ""} << "";
    // Filled in twice. The arg() with two texts replaces both places in one pass, so the "%1" it
    // puts in is left standing for readFile() to replace with the path, which isn't known until
    // the temporary folder exists.
    const QString notRead = "the settings file %1 is %2, not a file; it is not read";
    QTest::newRow("a FIFO") << "FIFO" << QByteArray() << none << notRead.arg("%1", "a FIFO");
    // The link is followed: the message names what it leads to, not the link.
    QTest::newRow("a link to a FIFO") << "link to a FIFO" << QByteArray() << none << notRead.arg("%1", "a FIFO");
    QTest::newRow("a socket") << "socket" << QByteArray() << none << notRead.arg("%1", "a socket");
    QTest::newRow("a device") << "device" << QByteArray() << none << notRead.arg("%1", "a device");
    QTest::newRow("a folder") << "folder" << QByteArray() << none << notRead.arg("%1", "a folder");
}

// The settings file as both programs read it: its values cut as the
// profile functions cut them, and something that is no file not read (never
// waiting for a FIFO's writer) and named for the user, who goes on without it.
void TestSettingsRules::readFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Gromble.ini"));
    if (kind == QLatin1String("file")) {
        QVERIFY(testsupport::writeFile(ini, text));
    } else if (!kind.isEmpty()) {
        if (const QString why = nonregular::make(kind, ini); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // Made for every row; where there is no FIFO at the path, the check after the call still
    // expects that no rescue took place.
    nonregular::FifoRescue rescue(ini);
    const settings::FileValues values = settings::readFile(ini);
    QVERIFY2(!rescue.rescued(), "waited for a writer");
    QCOMPARE(QStringList({values.utDir, values.maxThreads, values.skipUpToDate, values.redirectDir,
                          values.compressor, values.newFormat}),
             expected);
    // An empty text is handled apart because arg() warns when there is no "%1" to replace.
    QCOMPARE(values.problem, problem.isEmpty() ? QString() : problem.arg(QDir::toNativeSeparators(ini)));
    // Reading must leave the object as it was: not removed, and not replaced by a fresh settings
    // file.
    if (!kind.isEmpty() && kind != QLatin1String("file"))
        QVERIFY(nonregular::stillThere(kind, ini));
}

// Each message names the key, the value found and what is used in its place. An empty message
// means the value is understood, or is absent.
void TestSettingsRules::unknownValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("said"); // empty: a value its reading knows

    const QString compressor = QStringLiteral("Compressor=%1 is not game or builtin; using the game's compressor");
    QTest::newRow("a compressor it doesn't know") << "Compressor"
                                                  << "fastest" << compressor.arg("fastest");
    QTest::newRow("a compressor close to one it knows") << "Compressor"
                                                        << "built-in" << compressor.arg("built-in");
    // Blanks at both ends and the case of letters are ignored for this word, whereas "built-in"
    // above is a different word and gets a message.
    QTest::newRow("builtin, letters in any case, blanks around") << "Compressor"
                                                                 << " BuiltIn "
                                                                 << "";
    QTest::newRow("game, letters in any case") << "Compressor"
                                               << "GAME"
                                               << "";
    // An absent value and one of blanks are both silent, so a file without the key causes no
    // message.
    QTest::newRow("no compressor") << "Compressor"
                                   << ""
                                   << "";
    QTest::newRow("blanks only") << "Compressor"
                                 << "  "
                                 << "";
    // The line break is shown as \x0a, which keeps the message on one line.
    QTest::newRow("a line break in the value, escaped") << "Compressor"
                                                        << "a\nb" << compressor.arg("a\\x0ab");
    QTest::newRow("MaxThreads a word") << "MaxThreads"
                                       << "many"
                                       << "MaxThreads=many is not a number; using 3";
    // 12 can be read as a number, so nothing is said; bringing it down to 9 is left to the
    // clamping tested above.
    QTest::newRow("MaxThreads past 9: a number, brought into range") << "MaxThreads"
                                                                     << "12"
                                                                     << "";
    // Hexadecimal counts as a number here as in integers(): $c is 12.
    QTest::newRow("MaxThreads in hexadecimal") << "MaxThreads"
                                               << "$c"
                                               << "";
    // Too large for 32 bits, so it is reported like a word and the default of 3 is used, not the
    // maximum of 9.
    QTest::newRow("MaxThreads past 32 bits") << "MaxThreads"
                                             << "99999999999"
                                             << "MaxThreads=99999999999 is not a number; using 3";
    QTest::newRow("SkipUpToDate a word") << "SkipUpToDate"
                                         << "yes"
                                         << "SkipUpToDate=yes is not a number; not skipping up-to-date files";
    QTest::newRow("SkipUpToDate 1") << "SkipUpToDate"
                                    << "1"
                                    << "";
    // The fallback differs by key: this one falls back to on, while SkipUpToDate falls back to
    // off.
    QTest::newRow("CheckVersion a word") << "CheckVersion"
                                         << "false"
                                         << "CheckVersion=false is not a number; checking for new versions";
    QTest::newRow("NewFormat a word") << "NewFormat"
                                      << "yes"
                                      << "NewFormat=yes is not a number; writing signature 1234";
    QTest::newRow("NewFormat 0") << "NewFormat"
                                 << "0"
                                 << "";
    QTest::newRow("a folder: any text is one") << "RedirectDir"
                                               << "yes"
                                               << "";
}

// A value that its reading doesn't know is named with what is taken
// instead; what it knows, or what is no choice among words, is not.
void TestSettingsRules::unknownValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, said);
    settings::FileValues values;
    // Picks the field that belongs to the key. RedirectDir is the last resort, so a row with a new
    // key has to be added to this chain, or its value lands in redirectDir unnoticed.
    QString *field = key == "Compressor"     ? &values.compressor
                     : key == "MaxThreads"   ? &values.maxThreads
                     : key == "SkipUpToDate" ? &values.skipUpToDate
                     : key == "CheckVersion" ? &values.checkVersion
                     : key == "NewFormat"    ? &values.newFormat
                                             : &values.redirectDir;
    *field = value;
    QCOMPARE(values.unknownValue(key), said);
    // Every other key's value is absent, and known.
    for (const QString &other : {settings::CompressorKey, settings::MaxThreadsKey, settings::SkipUpToDateKey,
                                 settings::CheckVersionKey, settings::NewFormatKey, settings::RedirectDirKey}) {
        // Shows that a message depends on the key asked for: one bad value must not make the other
        // keys complain.
        if (other != key)
            QCOMPARE(values.unknownValue(other), QString());
    }
}

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"
