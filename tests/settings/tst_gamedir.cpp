/*
 * Checks how a compressor is located in a game directory and which arguments are built for running
 * it. The table tests lay out small installs in a temporary folder with make(), describe the
 * machine through a gamedir::Host (processor name and search folders), call
 * gamedir::findCompressor and compare program, leading arguments, path and reason. Argument
 * building is tested on Compressor objects filled by hand, so the paths named there need not
 * exist. The last three tests need a real game through RealGame and skip themselves without one.
 * The working directory belongs to the whole process, so tests that change it put it back before
 * comparing results.
 */
#include "gamedir/gamedir.h"
#include "support/filesupport.h"
#include "support/realgame.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

namespace {

// A file of a fixture: what it holds and whether it may be executed.
enum class Kind { Native, NativeNoExec, Windows, WindowsExec, Folder };

// Begins with "#!" and not "MZ". That content, not the name, makes a file native here: a row below
// puts this script at System/UCC.exe and expects it to be run directly, without Wine.
const QByteArray kScript = "#!/bin/sh\nexit 0\n";
// The length 8 is given because the literal holds NUL bytes: without it QByteArray would stop at
// the first one and keep 3 bytes. With the 56 zeros the file is 64 bytes long.
const QByteArray kWindowsProgram = QByteArray("MZ\x90\x00\x03\x00\x00\x00", 8) + QByteArray(56, '\0');

// Makes `relative` under `base` as `kind` says.
bool make(const QString &base, const QString &relative, Kind kind)
{
    const QString path = QDir(base).filePath(relative);
    // Folders leave here, before the permissions below, which lack the execute bit a folder needs
    // to be entered.
    if (kind == Kind::Folder)
        return QDir().mkpath(path);
    // Content and execute bit are chosen apart, so the four file kinds cover both contents with
    // and without the bit.
    const bool windows = kind == Kind::Windows || kind == Kind::WindowsExec;
    // Rows name files in folders that nothing here has created, so this relies on writeFile making
    // the parents.
    if (!testsupport::writeFile(path, windows ? kWindowsProgram : kScript))
        return false;
    // The permissions are set outright, not added to what the file got when created, so the umask
    // has no say: 0644 here, 0755 with the execute bits added below.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (kind == Kind::Native || kind == Kind::WindowsExec)
        p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    return QFile::setPermissions(path, p);
}

// Gives the list a type name without a comma; Q_DECLARE_METATYPE is a macro and would split
// QList<QPair<QString, Kind>> at its comma.
struct Layout
{
    // Made in this order, paths relative to the game directory. An empty list means a game
    // directory with nothing in it.
    QList<QPair<QString, Kind>> files;
};

} // namespace

// Lets a test table carry a Layout column. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Layout)

class TestGameDir : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its "_data" twin by name and runs it once per row, so the two must
    // be renamed together.
    void foundHere_data();
    void foundHere();
    void foundOnWindows_data();
    void foundOnWindows();
    void noDirectory();
    void relativeDirectoryMadeAbsolute();
    void compressArguments_data();
    void compressArguments();

    void realInstallFound();
    void realCompressorTakesTheArguments();
    void copiedWindowsInstallWithoutWineRefused();
};

void TestGameDir::foundHere_data()
{
#ifdef Q_OS_WIN
    // A skip in the data function skips the whole test, before a row exists.
    QSKIP("Linux layouts");
#endif
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("wine");      // "": none on the search path; "exec"; "plain": not executable
    QTest::addColumn<QString>("program");   // relative to the base directory; "wine"; "": none
    QTest::addColumn<QString>("reason");    // a part of the reason when there is none

    const QString x64 = "x86_64";
    const QString none;
    // The reason may be left out where a compressor is found. A row that finds none should give
    // one: it is checked with contains(), and an empty text is contained in whatever comes back.
    auto row = [](const char *name, const QString &cpu, QList<QPair<QString, Kind>> files,
                  const QString &wine, const QString &program, const QString &reason = {}) {
        QTest::newRow(name) << cpu << Layout{files} << wine << program << reason;
    };
    row("x86-64 install", x64, {{"System64/ucc-bin-amd64", Kind::Native}}, none, "System64/ucc-bin-amd64");
    row("x86-64, names in another case", x64, {{"system64/UCC-BIN-AMD64", Kind::Native}}, none,
        "system64/UCC-BIN-AMD64");
    // On a file system that tells case apart these are two folders, and both match System64 when
    // case is ignored. The search must go on after the one that lacks the file.
    row("two folders differing in case, the second holds it", x64,
        {{"SYSTEM64/", Kind::Folder}, {"System64/ucc-bin-amd64", Kind::Native}}, none,
        "System64/ucc-bin-amd64");
    row("ARM64 install", "arm64", {{"SystemARM64/ucc-bin-arm64", Kind::Native}}, none,
        "SystemARM64/ucc-bin-arm64");
    row("x86 install", "i386", {{"System/ucc-bin-x86", Kind::Native}}, none, "System/ucc-bin-x86");
    row("older x86 install", "i386", {{"System/ucc-bin", Kind::Native}}, none, "System/ucc-bin");
    row("x86: ucc-bin-x86 before ucc-bin", "i386",
        {{"System/ucc-bin", Kind::Native}, {"System/ucc-bin-x86", Kind::Native}}, none, "System/ucc-bin-x86");
    // The reason lists the names looked for on this processor, native ones first, then
    // System/ucc.exe. The ARM64 file that is there isn't mentioned.
    row("another processor's compressor isn't taken", x64, {{"SystemARM64/ucc-bin-arm64", Kind::Native}},
        none, "", "There is no System64/ucc-bin-amd64 or System/ucc.exe in");
    row("x86-64 compressor on x86", "i386", {{"System64/ucc-bin-amd64", Kind::Native}}, none, "",
        "There is no System/ucc-bin-x86 or System/ucc-bin or System/ucc.exe in");
    // A file that is there but can't be run gets its own reason, not "There is no".
    row("not executable", x64, {{"System64/ucc-bin-amd64", Kind::NativeNoExec}}, none, "",
        "System64/ucc-bin-amd64 is not executable.");
    // An entry of the right name counts as missing when it is a folder.
    row("a folder named like the compressor", x64, {{"System64/ucc-bin-amd64/", Kind::Folder}}, none, "",
        "There is no");
    row("empty game directory", x64, {}, none, "", "There is no System64/ucc-bin-amd64 or System/ucc.exe in");
    row("native before the Windows one", x64,
        {{"System64/ucc-bin-amd64", Kind::Native}, {"System/UCC.exe", Kind::Windows}}, "exec",
        "System64/ucc-bin-amd64");
    row("copied Windows install with Wine", x64, {{"System/UCC.exe", Kind::Windows}}, "exec", "wine");
    row("copied Windows install without Wine", x64, {{"System/UCC.exe", Kind::Windows}}, none, "",
        "System/UCC.exe is a Windows program, and Wine, which would run it, is not on the PATH.");
    row("Wine that can't run doesn't count", x64, {{"System/UCC.exe", Kind::Windows}}, "plain", "",
        "is a Windows program");
    // The execute bit doesn't make an "MZ" file runnable here: with no Wine the row still ends
    // without a compressor.
    row("a Windows program runs through Wine only, executable or not", x64,
        {{"System/ucc.exe", Kind::WindowsExec}}, none, "", "is a Windows program");
    // The native file's missing execute bit doesn't end the search; the Windows program is still
    // tried, and no reason is left over from the first attempt.
    row("unusable native one, then the Windows one through Wine", x64,
        {{"System64/ucc-bin-amd64", Kind::NativeNoExec}, {"System/ucc.exe", Kind::Windows}}, "exec", "wine");
    row("stand-in script as UCC.exe", x64, {{"System/UCC.exe", Kind::Native}}, none, "System/UCC.exe");
    // No native name is looked for on a processor that isn't known, so the amd64 file is passed
    // over though it is executable.
    row("unknown processor: only the Windows one", "riscv64",
        {{"System64/ucc-bin-amd64", Kind::Native}, {"System/UCC.exe", Kind::Windows}}, "exec", "wine");
}

// Builds the row's install and search path, then asks twice for the compressor. A result is one of
// three: none with a reason, Wine with the compressor as its first argument, or the compressor
// itself without leading arguments.
void TestGameDir::foundHere()
{
#ifdef Q_OS_WIN
    QSKIP("Linux layouts");
#else
    QFETCH(QString, cpu);
    QFETCH(Layout, layout);
    QFETCH(QString, wine);
    QFETCH(QString, program);
    QFETCH(QString, reason);
    QTemporaryDir root;
    // The blank in the name shows up a path that gets split or quoted on its way into the result.
    const QString base = root.filePath("Unreal Tournament");
    QVERIFY(QDir().mkpath(base));
    for (const auto &[relative, kind] : std::as_const(layout.files))
        QVERIFY(make(base, relative, kind));
    // "empty" is not created, so the search has to get past a folder that doesn't exist. "bin"
    // comes into being only when the row wants a wine file.
    gamedir::Host host{cpu, {root.filePath("empty"), root.filePath("bin")}};
    if (!wine.isEmpty())
        QVERIFY(make(root.path(), "bin/wine", wine == "exec" ? Kind::Native : Kind::NativeNoExec));

    // The same answer is due with a closing slash. Expected paths are built from the bare base, so
    // a doubled slash such as "Unreal Tournament//System" would fail.
    for (const QString &dir : {base, base + '/'}) {
        const gamedir::Compressor c = gamedir::findCompressor(dir, host);
        QCOMPARE(c.found(), !program.isEmpty());
        if (program.isEmpty()) {
            QVERIFY2(c.reason.contains(reason), qPrintable(c.reason));
            QVERIFY(c.program.isEmpty());
        } else if (program == "wine") {
            QCOMPARE(c.program, root.filePath("bin/wine"));
            QCOMPARE(c.leadingArguments.size(), 1);
            // Lower-cased on both sides because rows write UCC.exe as well as ucc.exe; the
            // spelling on disk isn't compared here.
            QCOMPARE(c.leadingArguments[0].toLower(), base.toLower() + "/system/ucc.exe");
            // path names the compressor's own file even when the program to start is Wine.
            QCOMPARE(c.path, c.leadingArguments[0]);
            QVERIFY(c.reason.isEmpty());
        } else {
            QCOMPARE(c.program, base + '/' + program);
            QCOMPARE(c.leadingArguments, QStringList());
            QCOMPARE(c.path, c.program);
            QVERIFY(c.reason.isEmpty());
        }
    }
#endif
}

void TestGameDir::foundOnWindows_data()
{
#ifndef Q_OS_WIN
    QSKIP("the Windows layout");
#endif
    // The closing "/" matters: foundOnWindows() tells a folder from a file by it alone.
    QTest::addColumn<QString>("onDisk");   // relative; a closing "/" makes a folder; "": nothing
    QTest::addColumn<bool>("found");
    QTest::newRow("as a real install names them") << "System/UCC.exe" << true;
    QTest::newRow("lower case") << "system/ucc.exe" << true;
    QTest::newRow("a folder named ucc.exe") << "System/UCC.exe/" << false;
    QTest::newRow("no system folder") << "" << false;
    // The Linux compressors mean nothing here.
    QTest::newRow("Linux install") << "System64/ucc-bin-amd64" << false;
}

// Windows: system\ucc.exe under the directory, whatever its letters' case,
// a file of any content.
void TestGameDir::foundOnWindows()
{
#ifndef Q_OS_WIN
    QSKIP("the Windows layout");
#else
    QFETCH(QString, onDisk);
    QFETCH(bool, found);
    QTemporaryDir root;
    // The expected paths are joined with backslashes, so the base needs them throughout.
    const QString base = QDir::toNativeSeparators(root.filePath("UT"));
    QVERIFY(QDir().mkpath(base));
    if (onDisk.endsWith('/'))
        QVERIFY(QDir().mkpath(QDir(base).filePath(onDisk)));
    else if (!onDisk.isEmpty())
        QVERIFY(testsupport::writeFile(QDir(base).filePath(onDisk), "MZ"));
    for (const QString &dir : {base, base + '\\'}) {
        const gamedir::Compressor c = gamedir::findCompressor(dir);
        QCOMPARE(c.found(), found);
        // Holds for rows without a compressor too: path is the place looked at, spelled in lower
        // case whatever the name on disk.
        QCOMPARE(c.path, base + "\\system\\ucc.exe");
        if (found) {
            QCOMPARE(c.program, c.path);
            QCOMPARE(c.leadingArguments, QStringList());
            QVERIFY(c.reason.isEmpty());
        } else {
            // The reason repeats the directory as it was passed, so the second round expects its
            // closing backslash before the full stop.
            QCOMPARE(c.reason, "There is no system\\ucc.exe in " + dir + ".");
        }
    }
#endif
}

void TestGameDir::noDirectory()
{
    // Qt takes an empty QDir path as the working directory; the reason asked for here shows that
    // no search took place there.
    const gamedir::Compressor c = gamedir::findCompressor(QString());
    QVERIFY(!c.found());
    QCOMPARE(c.reason, "No game directory has been chosen.");
}

// The browser moves the working directory about: what is found must not
// depend on it afterwards.
void TestGameDir::relativeDirectoryMadeAbsolute()
{
    QTemporaryDir root;
#ifdef Q_OS_WIN
    QVERIFY(testsupport::writeFile(root.filePath("UT/system/ucc.exe"), "MZ"));
#else
    // A script under the .exe name is run directly, so this needs no Wine on the machine.
    QVERIFY(make(root.path(), "UT/system/ucc.exe", Kind::Native));
#endif
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    const gamedir::Compressor c = gamedir::findCompressor("UT");
    // Back before the checks: a relative program path would now point to the wrong place and be
    // noticed.
    QVERIFY(QDir::setCurrent(before));
    QVERIFY2(c.found(), qPrintable(c.reason));
    QVERIFY2(QDir::isAbsolutePath(c.program), qPrintable(c.program));
    // Compared in canonical form, since the temporary folder may be reached through a link and
    // then has two spellings.
    QCOMPARE(QFileInfo(c.program).canonicalFilePath(),
             QFileInfo(root.filePath("UT/system/ucc.exe")).canonicalFilePath());
}

void TestGameDir::compressArguments_data()
{
    QTest::addColumn<bool>("throughWine");
    QTest::addColumn<QString>("package");     // relative: to the working directory, a temporary one
    QTest::addColumn<QStringList>("expected"); // "<cwd>" stands for the working directory
#ifdef Q_OS_WIN
    QTest::newRow("absolute") << false << "C:\\UT\\Maps\\DM-Deck16][.unr"
                              << QStringList{"compress", "C:\\UT\\Maps\\DM-Deck16][.unr"};
    QTest::newRow("blanks and other letters, one argument")
        << false << "C:/My Maps/DM-\u00c9t\u00e9 2.unr" << QStringList{"compress", "C:\\My Maps\\DM-\u00c9t\u00e9 2.unr"};
    QTest::newRow("relative made absolute") << false << "Maps\\DM-Fractal.unr"
                                            << QStringList{"compress", "<cwd>\\Maps\\DM-Fractal.unr"};
#else
    // The brackets in the package name must come through unchanged, not escaped or quoted.
    QTest::newRow("absolute") << false << "/home/u/UT/Maps/DM-Deck16][.unr"
                              << QStringList{"compress", "/home/u/UT/Maps/DM-Deck16][.unr"};
    QTest::newRow("blanks and other letters, one argument")
        << false << "/home/u/My Maps/DM-\u00c9t\u00e9 2.unr"
        << QStringList{"compress", "/home/u/My Maps/DM-\u00c9t\u00e9 2.unr"};
    QTest::newRow("relative made absolute") << false << "Maps/DM-Fractal.unr"
                                            << QStringList{"compress", "<cwd>/Maps/DM-Fractal.unr"};
    QTest::newRow("through Wine: the program first, the package on Wine's root drive")
        << true << "/home/u/My Maps/DM-\u00c9t\u00e9 2.unr"
        << QStringList{"/games/UT/System/UCC.exe", "compress", "Z:\\home\\u\\My Maps\\DM-\u00c9t\u00e9 2.unr"};
#endif
    // The newer format: its word after the file.
    const QString absolute = QDir::toNativeSeparators(QDir::rootPath() + QStringLiteral("UT/Maps/DM-Deck16.unr"));
    QTest::newRow("newformat after the file")
        << false << absolute << QStringList{"compress", absolute, "newformat"};
}

void TestGameDir::compressArguments()
{
    QFETCH(bool, throughWine);
    QFETCH(QString, package);
    QFETCH(QStringList, expected);
    gamedir::Compressor c;
    if (throughWine) {
        c.program = "/usr/bin/wine";
        c.leadingArguments = QStringList{"/games/UT/System/UCC.exe"};
    } else {
        c.program = "/games/UT/System64/ucc-bin-amd64";
    }
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    // The signature follows from the row's expectation: a list ending in "newformat" asks for
    // S5678, the others for S1234.
    const QStringList arguments = c.compressArguments(package, expected.endsWith("newformat") ? uz::Signature::S5678 : uz::Signature::S1234);
    // Read while still inside the folder: the system may report it under another spelling than
    // cwd.path(), and relative packages are resolved against what it reports.
    const QString current = QDir::toNativeSeparators(QDir::currentPath());
    QVERIFY(QDir::setCurrent(before));
    expected.replaceInStrings("<cwd>", current);
    QCOMPARE(arguments, expected);
}

// --- with the game's real compressor ---

void TestGameDir::realInstallFound()
{
    RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    if (QSysInfo::currentCpuArchitecture() != "x86_64")
        QSKIP("the game's compressor at hand is built for x86-64");
    // No Host is passed, so the machine's own processor and search path count here, unlike in the
    // table tests.
    const gamedir::Compressor c = gamedir::findCompressor(game.dir() + '/');
    QVERIFY2(c.found(), qPrintable(c.reason));
    QCOMPARE(QFileInfo(c.program).canonicalFilePath(),
             QFileInfo(game.dir() + "/System64/ucc-bin-amd64").canonicalFilePath());
    QCOMPARE(c.leadingArguments, QStringList());
}

// The real tool finds the package by the arguments given, from any working
// directory, with blanks and other letters in the names, and writes its
// ".uz" beside it.
void TestGameDir::realCompressorTakesTheArguments()
{
    RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    if (QSysInfo::currentCpuArchitecture() != "x86_64")
        QSKIP("the game's compressor at hand is built for x86-64");
    const gamedir::Compressor c = gamedir::findCompressor(game.dir());
    QVERIFY2(c.found(), qPrintable(c.reason));

    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("My Maps \u00e9t\u00e9"));
    const QString package = folder + QStringLiteral("/DM-\u00c7ore \u00e9 2.u");
    QVERIFY(QDir().mkpath(folder));
    // A package from the game itself, copied under a name with blanks and accents, so that the
    // tool gets real input.
    QVERIFY(QFile::copy(game.dir() + "/System/Core.u", package));

    QProcess ucc;
    // The tool keeps its own files in the home folder: not the user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", work.filePath("home"));
    ucc.setProcessEnvironment(env);
    // Started elsewhere than the package's folder, with the package named
    // relative to the test's own working directory.
    ucc.setWorkingDirectory(work.path());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    // Must be called while the working directory is the package's folder: the bare file name is
    // made absolute against it. The process starts one folder higher, where a relative name would
    // find nothing.
    const QStringList arguments = c.compressArguments(QFileInfo(package).fileName());
    QVERIFY(QDir::setCurrent(before));
    const QString uz = package + ".uz";
    // The tool now and then crashes before it has written anything: a crash
    // earns another try, a clean exit without a .uz does not.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ucc.start(c.program, arguments);
        QVERIFY(ucc.waitForFinished(120000));
        // Ends the tries once the ".uz" has content or the tool ended by itself. Exit codes from
        // 128 up are treated as crashes, as shells report a death by signal.
        if (QFileInfo(uz).size() > 0 || (ucc.exitStatus() == QProcess::NormalExit && ucc.exitCode() < 128))
            break;
    }
    QVERIFY2(QFileInfo(uz).size() > 0,
             qPrintable(QStringLiteral("no %1; exit code %2\n%3")
                            .arg(uz)
                            .arg(ucc.exitCode())
                            .arg(QString::fromLocal8Bit(ucc.readAllStandardOutput().right(2000)))));
    // The tool once crashed after having written a whole ".uz" on its very
    // first run in a fresh folder; the file is what counts here.
    if (ucc.exitStatus() != QProcess::NormalExit || ucc.exitCode() != 0)
        qWarning("the compressor ended with %d", ucc.exitCode());
}

// A folder copied from a Windows install, where Wine isn't to be had: no
// compressor, and the reason says why.
void TestGameDir::copiedWindowsInstallWithoutWineRefused()
{
    RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    QTemporaryDir root;
    const QString base = root.filePath("UnrealTournament");
    QVERIFY(QDir().mkpath(base + "/System"));
    // Takes the files directly in System and no other folder, so System64 with its native
    // compressor stays behind.
    for (const QString &name : QDir(game.dir() + "/System").entryList(QDir::Files))
        QVERIFY(QFile::copy(game.dir() + "/System/" + name, base + "/System/" + name));
    // Written after the copying: QFile::copy doesn't overwrite, so a UCC.exe already there would
    // make the copy of the game's own one fail.
    QVERIFY(make(base, "System/UCC.exe", Kind::Windows));
    // The empty search path hides a Wine that the test machine may have.
    const gamedir::Compressor c = gamedir::findCompressor(base, {QSysInfo::currentCpuArchitecture(), {}});
    QVERIFY(!c.found());
    QCOMPARE(c.path, base + "/System/UCC.exe");
    QCOMPARE(c.reason, base + "/System/UCC.exe is a Windows program, and Wine, which would run it, "
                              "is not on the PATH.");
}

QTEST_GUILESS_MAIN(TestGameDir)
#include "tst_gamedir.moc"
