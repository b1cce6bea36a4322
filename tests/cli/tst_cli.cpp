// gromble-cli as scripts run it: a copy of the built program beside a
// settings file of the test's own, a game directory whose compressor is the
// stand-in (or the game's own), its output read through pipes.
#include "codec/samplepackage.h"
#include "compress/verification.h"
#include "files/uzfile.h"
#include "platform/fileaccess.h"
#include "platform/packagelock.h"
#include "support/filesupport.h"
#include "support/nonregular.h"
#include "support/realgame.h"
#include "uz/parallel.h"
#include "uz/uzcodec.h"
#include "worker/standingame.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;

    QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// A copy of the program in a folder of its own: the Gromble.ini beside it
// is the one it reads.
struct Cli
{
    QTemporaryDir programDir;
    QTemporaryDir home; // the user's folders: no game found there, nothing written into the real ones
    QString program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString temp; // its temporary folder, where each compressor's home goes

    Cli()
    {
        QString built = QStringLiteral(GROMBLE_CLI);
#ifdef Q_OS_WIN
        if (built.startsWith(QLatin1Char('/')))
            built.prepend(QStringLiteral("Z:"));
#endif
        program = programDir.filePath(QFileInfo(built).fileName());
        QFile::copy(built, program);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        temp = home.filePath(QStringLiteral("temp"));
        QDir().mkpath(temp);
        environment.insert(QStringLiteral("TMPDIR"), temp);
    }

    // The compressors' homes still in its temporary folder.
    QStringList homesLeft() const
    {
        return QDir(temp).entryList({QStringLiteral("gromble-ucc-*")}, QDir::AllEntries | QDir::Hidden);
    }

    bool setIni(const QString &text)
    {
        return testsupport::writeFile(programDir.filePath(QStringLiteral("Gromble.ini")), text.toUtf8());
    }

    // `launcher` (a program and its first arguments) starts the program, as
    // `env` or `timeout` does; without one it is started directly.
    void start(QProcess &process, const QStringList &arguments, const QStringList &launcher = {})
    {
        process.setProcessEnvironment(environment);
        if (launcher.isEmpty())
            process.start(program, arguments);
        else
            process.start(launcher[0], launcher.mid(1) + QStringList{program} + arguments);
    }

    Result finish(QProcess &process)
    {
        Result r;
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = QString::fromLocal8Bit(process.readAllStandardOutput()).remove(QLatin1Char('\r'));
        r.err = QString::fromLocal8Bit(process.readAllStandardError()).remove(QLatin1Char('\r'));
        return r;
    }

    Result run(const QStringList &arguments)
    {
        QProcess process;
        start(process, arguments);
        return finish(process);
    }
};

#ifndef Q_OS_WIN
// A launcher that starts the program with SIGINT, SIGTERM and SIGHUP at
// their defaults, whatever the test was started with: the program keeps a
// signal ignored that it was started with ignored (a job a script runs in
// the background has SIGINT ignored). Empty where env can't.
QStringList defaultSignals()
{
    const QStringList launcher{QStandardPaths::findExecutable(QStringLiteral("env")),
                               QStringLiteral("--default-signal=INT,TERM,HUP")};
    if (launcher[0].isEmpty() || QProcess::execute(launcher[0], launcher.mid(1) + QStringList{"true"}) != 0)
        return {};
    return launcher;
}
#endif

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitCodes_data();
    void exitCodes();
    void plainOutput();
    void redirectThenSkip_data();
    void redirectThenSkip();
    void commandLineOverridesIni();
    void unknownSettingsNamed_data();
    void unknownSettingsNamed();
    void interrupt_data();
    void interrupt();
    void hangUpIgnoredWhenAsked();
    void closedOutput();
    void oneLinePerFile();
    void oneFileByTwoPaths_data();
    void oneFileByTwoPaths();
    void packageBusyInAnotherRun_data();
    void packageBusyInAnotherRun();
    void twoRunsAtOnce();
    void redirectFolderThatIsAlsoASourceFolder_data();
    void redirectFolderThatIsAlsoASourceFolder();
    void sizeChangedAfterListing();
    void noFileInAFolder();
    void fullRedirectFolder();
    void realCompressor();
    void realCompressorManyAtOnce();
    void ownCompressor_data();
    void ownCompressor();
    void ownCompressorInterrupted();
    void skipKeepsWhatCompressingMakes_data();
    void skipKeepsWhatCompressingMakes();
    void leftoversOfStoppedRuns();
    void leftoverOfAKilledRun();
    void fullDisk_data();
    void fullDisk();
    void ownCompressorGameReadsBack();
    void decompress_data();
    void decompress();
    void decompressInterrupted();
    void decompressTwiceAtOnce();
};

void TestCli::initTestCase()
{
    // The programs run here are started with QProcess, after which
    // ThreadSanitizer refuses this process any new thread: the .uz files
    // are checked on this thread alone.
    uz::parallel::setHelpersAllowed(false);
}

void TestCli::exitCodes_data()
{
    QTest::addColumn<QStringList>("modes"); // one package per mode, in Maps/
    QTest::addColumn<QStringList>("arguments"); // before the Maps folder; "@game" is the game directory
    QTest::addColumn<int>("exitCode");
    // In stdout, or stderr for 2; for 2, starting with the program's name, all of stderr.
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("uzFiles");

    QTest::newRow("all compressed") << QStringList{"", ""} << QStringList{"--game", "@game"} << 0
                                    << "2 compressed, 0 failed, 0 cancelled" << 2;
    QTest::newRow("one fails") << QStringList{"", "exit=3"} << QStringList{"--game", "@game"} << 1
                               << "1 compressed, 1 failed, 0 cancelled" << 1;
    QTest::newRow("one writes a corrupt .uz") << QStringList{"corrupt"} << QStringList{"--game", "@game"} << 1
                                              << "0 compressed, 1 failed" << 0;
    // A usage error is a line and a pointer to --help, not the whole usage.
    QTest::newRow("bad usage") << QStringList{""} << QStringList{"--game", "@game", "-j", "10"} << 2
                               << "gromble-cli: -j needs a number from 1 to 9, not \"10\"\n"
                                  "Try 'gromble-cli --help' for more.\n"
                               << 0;
    QTest::newRow("unknown option") << QStringList{""} << QStringList{"--game", "@game", "--fast"} << 2
                                    << "gromble-cli: unknown option --fast\nTry 'gromble-cli --help' for more.\n"
                                    << 0;
    QTest::newRow("decompressing's option without --decompress")
        << QStringList{""} << QStringList{"--game", "@game", "--install"} << 2
        << "gromble-cli: --install is for --decompress\nTry 'gromble-cli --help' for more.\n"
        << 0;
    QTest::newRow("a missing path: nothing started")
        << QStringList{""} << QStringList{"--game", "@game", "Nowhere.unr"} << 2
        << "Nowhere.unr: no such file or folder" << 0;
    QTest::newRow("no compressor: nothing started") << QStringList{""} << QStringList{"--game", "@game/Maps"} << 2
                                                    << "cannot find the game's compressor" << 0;
    QTest::newRow("no game at all") << QStringList{""} << QStringList{} << 2 << "no game directory" << 0;
    QTest::newRow("a missing redirect folder") << QStringList{""}
                                               << QStringList{"--game", "@game", "--redirect", "@game/Nowhere"}
                                               << 2 << "the redirect folder does not exist" << 0;
    QTest::newRow("help") << QStringList{""} << QStringList{"--help"} << 0 << "Usage: gromble-cli" << 0;
    QTest::newRow("help: the whole usage")
        << QStringList{""} << QStringList{"--help"} << 0 << "\nExit status: 0 when every file" << 0;
    QTest::newRow("version") << QStringList{""} << QStringList{"--version"} << 0 << "gromble-cli 1." << 0;
    QTest::newRow("version: the licence") << QStringList{""} << QStringList{"--version"} << 0
                                          << "\nLicence: GPL-3.0-or-later " << 0;
}

void TestCli::exitCodes()
{
    QFETCH(QStringList, modes);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(int, uzFiles);
    StandinGame game;
    Cli cli;
    QStringList packages;
    for (int i = 0; i < modes.size(); ++i)
        packages << game.package(QStringLiteral("P%1.unr").arg(i), modes[i]);
    const QString gameDir = QDir::toNativeSeparators(game.dir.path());
    arguments.replaceInStrings(QStringLiteral("@game"), gameDir);
    arguments.replaceInStrings(QStringLiteral("Nowhere.unr"), game.dir.filePath(QStringLiteral("Nowhere.unr")));
    arguments << game.dir.filePath(QStringLiteral("Maps"));

    const Result r = cli.run(arguments);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
    QVERIFY2((exitCode == 2 ? r.err : r.out).contains(says), qPrintable(r.out + r.err));
    if (exitCode == 2) {
        QCOMPARE(r.out, QString());
        if (says.startsWith(QStringLiteral("gromble-cli: ")))
            QCOMPARE(r.err, says);
    }
    int found = 0;
    for (const QString &p : packages)
        found += QFileInfo::exists(p + QStringLiteral(".uz")) ? 1 : 0;
    QCOMPARE(found, uzFiles);
}

// Without a terminal: a line per file, as it ends, then the summary; no bar.
void TestCli::plainOutput()
{
    StandinGame game;
    Cli cli;
    const QString good = game.package(QStringLiteral("Good.unr"));
    const QString bad = game.package(QStringLiteral("Bad.utx"), QStringLiteral("exit=5"));
    game.package(QStringLiteral("Readme.txt"));
    const Result r = cli.run({QStringLiteral("-j1"), QStringLiteral("--game"), game.dir.path(),
                              game.dir.filePath(QStringLiteral("Maps"))});
    QCOMPARE(r.exitCode, 1);
    // The failure is an error on stderr as well.
    QCOMPARE(r.err, QStringLiteral("gromble-cli: %1: the compressor exited with code 5; no .uz written\n").arg(bad));
    const qint64 size = StandinGame::defaultBytes().size();
    const qint64 uz = QFileInfo(good + QStringLiteral(".uz")).size();
    QVERIFY(uz > 0);
    // -j1 runs the queue in its order.
    QCOMPARE(r.lines().size(), 3);
    QVERIFY2(r.lines()[0].startsWith(QStringLiteral("failed      %1  %2 bytes: the compressor exited with code 5")
                                         .arg(bad)
                                         .arg(size)),
             qPrintable(r.out));
    QVERIFY2(r.lines()[1].startsWith(QStringLiteral("compressed  %1  %2 -> %3 bytes (").arg(good).arg(size).arg(uz)),
             qPrintable(r.out));
    QVERIFY2(r.lines()[2].startsWith(QStringLiteral("1 compressed, 1 failed, 0 cancelled: ")), qPrintable(r.out));
}

// A redirect folder filled on the first run; the second, with skipping on,
// starts no compressor (one started now would fail). The same from the
// command line and from the settings file.
void TestCli::redirectThenSkip_data()
{
    QTest::addColumn<bool>("fromIni");
    QTest::newRow("command line") << false;
    QTest::newRow("settings file") << true;
}

void TestCli::redirectThenSkip()
{
    QFETCH(bool, fromIni);
    StandinGame game;
    Cli cli;
    QTemporaryDir redirect;
    const QStringList packages{game.package(QStringLiteral("A.unr")), game.package(QStringLiteral("B.umx")),
                               game.package(QStringLiteral("C.uax"))};
    const QString maps = game.dir.filePath(QStringLiteral("Maps"));
    QStringList first{maps};
    QStringList second{maps};
    if (fromIni) {
        QVERIFY(cli.setIni(QStringLiteral("[general]\nutdir=%1\nMaxThreads=2\nSkipUpToDate=1\nRedirectDir=%2\n")
                               .arg(game.utDir(), QDir::toNativeSeparators(redirect.path()))));
    } else {
        first = QStringList{"--game", game.utDir(), "--redirect", redirect.path(), maps};
        second = QStringList{"--skip-up-to-date", "--game", game.utDir(), "--redirect", redirect.path(), maps};
    }

    const Result r1 = cli.run(first);
    QVERIFY2(r1.exitCode == 0, qPrintable(r1.out + r1.err));
    for (const QString &p : packages) {
        const QString copy = redirect.filePath(QFileInfo(p).fileName() + QStringLiteral(".uz"));
        QCOMPARE(contentOf(copy), contentOf(p + QStringLiteral(".uz")));
        StandinGame::setMode(p, QStringLiteral("exit=7"));
    }

    const Result r2 = cli.run(second);
    QVERIFY2(r2.exitCode == 0, qPrintable(r2.out + r2.err));
    QCOMPARE(r2.lines().size(), 4);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(r2.lines()[i].startsWith(QStringLiteral("up to date  ")), qPrintable(r2.out));
    QVERIFY2(r2.lines()[3].startsWith(QStringLiteral("0 compressed, 3 up to date, 0 failed")), qPrintable(r2.out));
}

// The settings file's skipping and redirect folder can be turned off for one run.
void TestCli::commandLineOverridesIni()
{
    StandinGame game;
    Cli cli;
    QTemporaryDir redirect;
    const QString package = game.package(QStringLiteral("A.unr"));
    QVERIFY(cli.setIni(QStringLiteral("[general]\nutdir=%1\nSkipUpToDate=1\nRedirectDir=%2\n")
                           .arg(game.utDir(), QDir::toNativeSeparators(redirect.path()))));
    QCOMPARE(cli.run({package}).exitCode, 0);
    QVERIFY(QFile::remove(redirect.filePath(QStringLiteral("A.unr.uz"))));

    // Started again, the compressor leaves the good .uz there: compressed, not up to date.
    const Result r = cli.run({QStringLiteral("--no-skip-up-to-date"), QStringLiteral("--no-redirect"), package});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("compressed  ")), qPrintable(r.out));
    QVERIFY(!QFileInfo::exists(redirect.filePath(QStringLiteral("A.unr.uz"))));
}

// A value of the settings file that its reading doesn't know is named on
// stderr with what is used instead, once the run would go by it; the run
// goes on.
void TestCli::unknownSettingsNamed_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("named"); // after "gromble-cli: <the settings file>: "
    QTest::addColumn<QString>("summary");   // how the last line begins

    QTest::newRow("an unknown compressor: the game's")
        << "[general]\nCompressor=fastest\n"
        << QStringList{} << QStringList{"Compressor=fastest is not game or builtin; using the game's compressor"}
        << "1 compressed, ";
    QTest::newRow("an unknown compressor, builtin on the command line: not named")
        << "[general]\nCompressor=fastest\n"
        << QStringList{"--compressor", "builtin"} << QStringList{} << "1 compressed by Gromble's own compressor, ";
    QTest::newRow("words where numbers belong")
        << "[general]\nNewFormat=yes\nMaxThreads=many\nSkipUpToDate=on\n"
        << QStringList{}
        << QStringList{"NewFormat=yes is not a number; writing signature 1234",
                       "MaxThreads=many is not a number; using 3",
                       "SkipUpToDate=on is not a number; not skipping up-to-date files"}
        << "1 compressed, ";
}

void TestCli::unknownSettingsNamed()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, named);
    QFETCH(QString, summary);
    StandinGame game;
    Cli cli;
    QVERIFY(cli.setIni(ini));
    const QString package = game.package(QStringLiteral("A.unr"));
    const Result r = cli.run(arguments + QStringList{QStringLiteral("--game"), game.utDir(), package});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // The settings file by its full path, as the program finds it.
    const QStringList said = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(said.size() == named.size(), qPrintable(r.err));
    for (int i = 0; i < named.size(); ++i) {
        QVERIFY2(said[i].startsWith(QStringLiteral("gromble-cli: ")), qPrintable(said[i]));
        QVERIFY2(said[i].endsWith(QDir::toNativeSeparators(QStringLiteral("/Gromble.ini: ")) + named[i]),
                 qPrintable(said[i]));
    }
    QVERIFY2(r.lines().last().startsWith(summary), qPrintable(r.out));
}

void TestCli::interrupt_data()
{
    QTest::addColumn<QString>("how"); // a signal, or "timeout": coreutils' timeout running out
    // Good .uz files from an earlier run, and compressors that haven't
    // opened them yet (the game's takes a second or more); otherwise
    // compressors half-way through new ones.
    QTest::addColumn<bool>("earlierUz");
    QTest::addColumn<int>("rounds");
#ifdef Q_OS_WIN
    QSKIP("Ctrl+C comes as a console event on Windows; a test can't send one to a program it started");
#else
    QTest::newRow("SIGINT") << "SIGINT" << false << 1;
    QTest::newRow("SIGTERM") << "SIGTERM" << false << 1;
    QTest::newRow("SIGHUP: the terminal closed") << "SIGHUP" << false << 1;
    // It signals the program and then its process group: two at once, one request.
    QTest::newRow("timeout") << "timeout" << false << 10;
    QTest::newRow("SIGINT before the compressors opened the .uz files of an earlier run") << "SIGINT" << true << 1;
#endif
}

// Stopped while compressors run: they are cancelled, what they left half
// written is deleted (and only that), their homes removed, the file that
// never started named, the summary printed.
void TestCli::interrupt()
{
#ifndef Q_OS_WIN
    QFETCH(QString, how);
    QFETCH(bool, earlierUz);
    QFETCH(int, rounds);
    QStringList launcher = defaultSignals();
    int signal = how == QLatin1String("SIGINT") ? SIGINT : how == QLatin1String("SIGHUP") ? SIGHUP : SIGTERM;
    if (how == QLatin1String("timeout")) {
        const QString timeout = QStandardPaths::findExecutable(QStringLiteral("timeout"));
        if (timeout.isEmpty())
            QSKIP("no timeout here");
        // Sent SIGALRM, it does what it does when its time is up.
        launcher << timeout << QStringLiteral("--preserve-status") << QStringLiteral("600");
        signal = SIGALRM;
    }
    for (int round = 1; round <= rounds; ++round) {
        const QByteArray inRound = "round " + QByteArray::number(round) + ": ";
        StandinGame game;
        Cli cli;
        const QString mode = earlierUz ? QStringLiteral("hang") : QStringLiteral("partial hang");
        const QStringList packages{game.package(QStringLiteral("A.unr"), mode),
                                   game.package(QStringLiteral("B.unr"), mode),
                                   game.package(QStringLiteral("C.unr"), mode)};
        QByteArrayList earlier;
        if (earlierUz) {
            for (const QString &p : packages) {
                QVERIFY(uzfile::writeFile(p + QStringLiteral(".uz"), StandinGame::defaultBytes(),
                                      QFileInfo(p).fileName()));
                earlier << contentOf(p + QStringLiteral(".uz"));
            }
            // A compressor that says when it has started.
            game.removeCompressor();
            QVERIFY(testsupport::writeFile(game.compressor(), "#!/bin/sh\n: > \"$2.started\"\nexec \""
                                                                  + QFile::encodeName(StandinGame::standin())
                                                                  + "\" \"$@\"\n"));
            QVERIFY(QFile::setPermissions(game.compressor(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QString waitFor = earlierUz ? QStringLiteral(".started") : QStringLiteral(".uz");
        QProcess process;
        cli.start(process,
                  {QStringLiteral("-j2"), QStringLiteral("--game"), game.utDir(),
                   game.dir.filePath(QStringLiteral("Maps"))},
                  launcher);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(packages[0] + waitFor) && QFileInfo::exists(packages[1] + waitFor),
                                 60000);
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        const Result r = cli.finish(process);

        QVERIFY2(r.exitCode == 1, inRound + qPrintable(r.out + r.err));
        for (int i = 0; i < packages.size(); ++i) {
            const QString uzFile = packages[i] + QStringLiteral(".uz");
            if (earlierUz)
                QVERIFY2(contentOf(uzFile) == earlier[i], inRound + qPrintable(uzFile));
            else
                QVERIFY2(!QFileInfo::exists(uzFile), inRound + qPrintable(uzFile));
        }
        QCOMPARE(cli.homesLeft(), QStringList());
        QVERIFY2(r.lines().size() == 4, inRound + qPrintable(r.out + r.err));
        QStringList sorted = r.lines().mid(0, 2);
        sorted.sort();
        QVERIFY2(sorted[0].startsWith(QStringLiteral("cancelled   ") + packages[0]), qPrintable(r.out));
        QVERIFY2(sorted[1].startsWith(QStringLiteral("cancelled   ") + packages[1]), qPrintable(r.out));
        QVERIFY2(r.lines()[2].startsWith(QStringLiteral("not started ") + packages[2]), qPrintable(r.out));
        QVERIFY2(r.lines()[3].startsWith(QStringLiteral("0 compressed, 0 failed, 2 cancelled")), qPrintable(r.out));
        QVERIFY2(r.err.contains(QStringLiteral("interrupted: ")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("interrupted again")), inRound + qPrintable(r.err));
    }
#endif
}

// Run under nohup (a hang-up ignored from the start), the program keeps on
// when its terminal goes.
void TestCli::hangUpIgnoredWhenAsked()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX signals");
#else
    const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
    if (env.isEmpty() || QProcess::execute(env, {QStringLiteral("--ignore-signal=HUP"), QStringLiteral("true")}) != 0)
        QSKIP("no env that starts a program with a signal ignored");
    StandinGame game;
    Cli cli;
    game.removeCompressor();
    QVERIFY(testsupport::writeFile(game.compressor(), "#!/bin/sh\n: > \"$2.started\"\nexec \""
                                                          + QFile::encodeName(StandinGame::standin())
                                                          + "\" \"$@\"\n"));
    QVERIFY(QFile::setPermissions(game.compressor(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList packages{game.package(QStringLiteral("A.unr"), QStringLiteral("waitfor")),
                               game.package(QStringLiteral("B.unr"), QStringLiteral("waitfor"))};
    QProcess process;
    cli.start(process, {QStringLiteral("--game"), game.utDir(), game.dir.filePath(QStringLiteral("Maps"))},
              {env, QStringLiteral("--ignore-signal=HUP")});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(packages[0] + ".started") && QFileInfo::exists(packages[1] + ".started"),
                             60000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGHUP), 0);
    for (const QString &p : packages)
        StandinGame::go(p);
    const Result r = cli.finish(process);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QStringLiteral("2 compressed, 0 failed, 0 cancelled")), qPrintable(r.out));
#endif
}

// `gromble-cli ... | head -1`: the reader goes after the first line. The
// run goes on to its end (no compressor left running on its own, no .uz left
// unverified), and the exit status is the run's.
void TestCli::closedOutput()
{
#ifdef Q_OS_WIN
    QSKIP("a closed pipe ends a program only on POSIX (SIGPIPE)");
#else
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("no bash here");
    StandinGame game;
    Cli cli;
    const QStringList packages{game.package(QStringLiteral("A.unr")),
                               game.package(QStringLiteral("B.unr"), QStringLiteral("waitfor")),
                               game.package(QStringLiteral("C.unr"), QStringLiteral("waitfor"))};
    // B and C go on only once head has gone and the pipe is closed.
    const QString script = QStringLiteral(
        "go1=$1; go2=$2; shift 2; set -o pipefail\n"
        "\"$@\" | { head -n 1; exec 0<&-; : > \"$go1\"; : > \"$go2\"; }\n");
    QProcess process;
    cli.start(process, {QStringLiteral("-j1"), QStringLiteral("--game"), game.utDir(),
                        game.dir.filePath(QStringLiteral("Maps"))},
              {bash, QStringLiteral("-c"), script, QStringLiteral("bash"), packages[1] + QStringLiteral(".go"),
               packages[2] + QStringLiteral(".go")});
    const Result r = cli.finish(process);
    QVERIFY2(r.exitCode == 0, qPrintable(QString::number(r.exitCode) + ": " + r.out + r.err));
    QCOMPARE(r.lines().size(), 1);
    QVERIFY2(r.lines()[0].startsWith(QStringLiteral("compressed  ") + packages[0]), qPrintable(r.out));
    for (const QString &p : packages)
        QCOMPARE(uzfile::verify(p + QStringLiteral(".uz"), p).outcome, uzfile::Proof::Matches);
    QCOMPARE(cli.homesLeft(), QStringList());
#endif
}

// A line break in a file name doesn't split its line: a script reads one
// line per file, and the name back from it.
void TestCli::oneLinePerFile()
{
#ifdef Q_OS_WIN
    QSKIP("Windows file names hold no control characters");
#else
    StandinGame game;
    Cli cli;
    const QString broken = game.package(QStringLiteral("DM-Two\nLines.unr"));
    const QString tabbed = game.package(QStringLiteral("DM-Tab\tbed.unr"), QStringLiteral("exit=3"));
    const Result r = cli.run({QStringLiteral("-j1"), QStringLiteral("--game"), game.utDir(),
                              game.dir.filePath(QStringLiteral("Maps")), game.dir.filePath(QStringLiteral("No\nSuch.unr"))});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith(QStringLiteral("gromble-cli: %1/No\\x0aSuch.unr: no such file or folder\n")
                                  .arg(game.dir.path())),
             qPrintable(r.err));

    const Result ran = cli.run({QStringLiteral("-j1"), QStringLiteral("--game"), game.utDir(),
                                game.dir.filePath(QStringLiteral("Maps"))});
    QCOMPARE(ran.exitCode, 1);
    QVERIFY2(ran.lines().size() == 3, qPrintable(ran.out));
    QStringList files = ran.lines().mid(0, 2);
    files.sort();
    QVERIFY2(files[0].startsWith(QStringLiteral("compressed  %1  ").arg(game.dir.filePath("Maps/DM-Two\\x0aLines.unr"))),
             qPrintable(ran.out));
    QVERIFY2(files[1].startsWith(QStringLiteral("failed      %1  ").arg(game.dir.filePath("Maps/DM-Tab\\x09bed.unr"))),
             qPrintable(ran.out));
    QVERIFY(QFileInfo::exists(broken + QStringLiteral(".uz")));
    QVERIFY(!QFileInfo::exists(tabbed + QStringLiteral(".uz")));
#endif
}

void TestCli::oneFileByTwoPaths_data()
{
    QTest::addColumn<QString>("link"); // "hard link" (Maps/A.unr as Hard.unr), "folder symlink" (Maps as MapsLink)
    QTest::newRow("a file and a hard link to it") << "hard link";
#ifndef Q_OS_WIN
    QTest::newRow("a folder and a symlink to it") << "folder symlink";
#endif
}

// One file by two paths was compressed twice at once, the two compressors
// deleting each other's good .uz, and counted twice; with a redirect folder
// every run failed ("has the same name"). Now it is compressed once, under
// the path given first.
void TestCli::oneFileByTwoPaths()
{
    QFETCH(QString, link);
    StandinGame game;
    Cli cli;
    QTemporaryDir redirect;
    const QString a = game.package(QStringLiteral("A.unr"));
    const QString b = game.package(QStringLiteral("B.unr"));
    const QString maps = QDir::toNativeSeparators(game.dir.filePath(QStringLiteral("Maps")));
    QStringList paths{maps};
    if (link == QLatin1String("hard link")) {
        const QString hard = QDir::toNativeSeparators(game.dir.filePath(QStringLiteral("Hard.unr")));
#ifdef Q_OS_WIN
        QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(hard.utf16()),
                                reinterpret_cast<const wchar_t *>(a.utf16()), nullptr));
#else
        QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(hard).constData()), 0);
#endif
        paths << hard;
    } else {
        const QString mapsLink = game.dir.filePath(QStringLiteral("MapsLink"));
        QVERIFY(QFile::link(maps, mapsLink));
        paths << mapsLink;
    }
    // Each compression takes a while, so that two of one file would overlap.
    StandinGame::setMode(a, QStringLiteral("sleep=300"));
    StandinGame::setMode(b, QStringLiteral("sleep=300"));

    const Result r = cli.run(QStringList{"-j4", "--game", game.utDir(), "--redirect", redirect.path()} + paths);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(r.lines().size(), 3);
    QVERIFY2(r.lines()[2].startsWith(QStringLiteral("2 compressed, 0 failed, 0 cancelled: ")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("compressed  ") + a + QStringLiteral("  ")), qPrintable(r.out));
    for (const QString &p : {a, b}) {
        QCOMPARE(uzfile::verify(p + QStringLiteral(".uz"), p).outcome, uzfile::Proof::Matches);
        QCOMPARE(contentOf(redirect.filePath(QFileInfo(p).fileName() + QStringLiteral(".uz"))),
                 contentOf(p + QStringLiteral(".uz")));
    }
}

void TestCli::packageBusyInAnotherRun_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("skipping up-to-date files") << QStringList{"--skip-up-to-date"};
    QTest::newRow("compressing everything") << QStringList{"--no-skip-up-to-date"};
    QTest::newRow("a redirect folder") << QStringList{"--skip-up-to-date", "--redirect", "@redirect"};
}

// A package another process holds (here the test, as another run would) is
// left alone: named busy, nothing read, started or deleted, and the run
// exits with 1, for it wasn't done. Once free it is done as ever.
void TestCli::packageBusyInAnotherRun()
{
    QFETCH(QStringList, options);
    StandinGame game;
    Cli cli;
    QTemporaryDir redirect;
    options.replaceInStrings(QStringLiteral("@redirect"), redirect.path());
    // A compressor started for the held package would fail.
    const QString held = game.package(QStringLiteral("A.unr"), QStringLiteral("exit=7"));
    const QString free = game.package(QStringLiteral("B.unr"));
    QVERIFY(uzfile::writeFile(held + QStringLiteral(".uz"), "what the other run's compressor is writing",
                          QStringLiteral("A.unr")));
    const QByteArray heldUz = contentOf(held + QStringLiteral(".uz"));
    const QStringList arguments =
        QStringList{"-j1", "--game", game.utDir()} + options + QStringList{game.dir.filePath(QStringLiteral("Maps"))};
    {
        const platform::PackageLock otherRun(held);
        QCOMPARE(int(otherRun.state()), int(platform::PackageLock::State::Held));
        const Result r = cli.run(arguments);
        QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
        QCOMPARE(r.lines().size(), 3);
        QCOMPARE(r.lines()[0], QStringLiteral("busy        %1  %2 bytes: busy in another run")
                                   .arg(held)
                                   .arg(StandinGame::defaultBytes().size()));
        QVERIFY2(r.lines()[1].startsWith(QStringLiteral("compressed  ") + free), qPrintable(r.out));
        QVERIFY2(r.lines()[2].startsWith(QStringLiteral("1 compressed, 0 failed, 0 cancelled, 1 busy in another run: ")),
                 qPrintable(r.out));
        QCOMPARE(contentOf(held + QStringLiteral(".uz")), heldUz);
        QVERIFY(!QFileInfo::exists(redirect.filePath(QStringLiteral("A.unr.uz"))));
    }
    StandinGame::setMode(held, QStringLiteral("stamp"));
    const Result again = cli.run(arguments);
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QCOMPARE(uzfile::verify(held + QStringLiteral(".uz"), held).outcome, uzfile::Proof::Matches);
}

// Two runs of the program on one folder at once, as two cron jobs: while the
// first one's compressors work, the second leaves their packages alone,
// where it used to check their .uz files mid-write, call them corrupt and
// delete them.
void TestCli::twoRunsAtOnce()
{
#ifdef Q_OS_WIN
    QSKIP("a compressor that says when it has started is a shell script");
#else
    StandinGame game;
    Cli cli;
    QStringList packages;
    for (const char *name : {"A.unr", "B.unr", "C.unr"}) {
        packages << game.package(QLatin1String(name), QStringLiteral("waitfor"));
        // Compressed by an earlier night's run.
        QVERIFY(uzfile::writeFile(packages.last() + QStringLiteral(".uz"), StandinGame::defaultBytes(),
                              QLatin1String(name)));
    }
    // A compressor that says when it has started.
    game.removeCompressor();
    QVERIFY(testsupport::writeFile(game.compressor(), "#!/bin/sh\n: > \"$2.started\"\nexec \""
                                                          + QFile::encodeName(StandinGame::standin())
                                                          + "\" \"$@\"\n"));
    QVERIFY(QFile::setPermissions(game.compressor(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString maps = game.dir.filePath(QStringLiteral("Maps"));

    QProcess first;
    cli.start(first, {QStringLiteral("-j3"), QStringLiteral("--game"), game.utDir(), maps});
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(packages.begin(), packages.end(),
                                         [](const QString &p) {
                                             return QFileInfo::exists(p + QStringLiteral(".started"));
                                         }),
                             60000);
    for (const QString &p : packages)
        QVERIFY(QFile::remove(p + QStringLiteral(".started")));

    const Result second = cli.run({QStringLiteral("--skip-up-to-date"), QStringLiteral("--game"), game.utDir(), maps});
    QVERIFY2(second.exitCode == 1, qPrintable(second.out + second.err));
    QCOMPARE(second.lines().size(), 4);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(second.lines()[i].startsWith(QStringLiteral("busy        ")), qPrintable(second.out));
    QVERIFY2(second.lines()[3].startsWith(QStringLiteral("0 compressed, 0 failed, 0 cancelled, 3 busy in another run")),
             qPrintable(second.out));
    for (const QString &p : packages) {
        QVERIFY2(!QFileInfo::exists(p + QStringLiteral(".started")), qPrintable(p)); // no compressor of its own
        QCOMPARE(uzfile::verify(p + QStringLiteral(".uz"), p).outcome, uzfile::Proof::Matches);
    }

    for (const QString &p : packages)
        StandinGame::go(p);
    const Result firstEnd = cli.finish(first);
    QVERIFY2(firstEnd.exitCode == 0, qPrintable(firstEnd.out + firstEnd.err));
    const Result third = cli.run({QStringLiteral("--skip-up-to-date"), QStringLiteral("--game"), game.utDir(), maps});
    QVERIFY2(third.exitCode == 0, qPrintable(third.out + third.err));
    QVERIFY2(third.lines().last().startsWith(QStringLiteral("0 compressed, 3 up to date, 0 failed")),
             qPrintable(third.out));
#endif
}

void TestCli::redirectFolderThatIsAlsoASourceFolder_data()
{
    QTest::addColumn<bool>("residentQueued");
    QTest::newRow("the package lying there is queued too") << true;
    QTest::newRow("the package lying there is not queued") << false;
}

// The redirect folder holds packages of its own (b/X.u and its b/X.u.uz): a
// same-named package elsewhere (a/X.u) never replaces that .uz, which then
// decoded to a/X.u, and the folder no longer changes from run to run.
void TestCli::redirectFolderThatIsAlsoASourceFolder()
{
    QFETCH(bool, residentQueued);
    StandinGame game;
    Cli cli;
    QTemporaryDir folders;
    const QString a = QDir::toNativeSeparators(folders.filePath(QStringLiteral("a/X.u")));
    const QString b = QDir::toNativeSeparators(folders.filePath(QStringLiteral("b/X.u")));
    QVERIFY(testsupport::writeFile(a, StandinGame::defaultBytes()));
    QVERIFY(testsupport::writeFile(b, QByteArray("another package of that name ").repeated(100)));
    QVERIFY(uzfile::writeFile(b + QStringLiteral(".uz"), contentOf(b), QStringLiteral("X.u")));
    const QByteArray ownUz = contentOf(b + QStringLiteral(".uz"));
    const QString redirect = QFileInfo(b).absolutePath();
    QStringList arguments{"--skip-up-to-date", "--game", game.utDir(), "--redirect", redirect, a};
    if (residentQueued)
        arguments << b;

    for (int round = 0; round < 2; ++round) {
        const Result r = cli.run(arguments);
        QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
        QCOMPARE(r.lines().size(), residentQueued ? 3 : 2);
        const auto lineOf = [&](const QString &file) {
            const QStringList lines = r.lines();
            const auto it = std::find_if(lines.begin(), lines.end(), [&](const QString &line) {
                return line.mid(12).startsWith(file + QStringLiteral("  "));
            });
            return it == lines.end() ? QString() : *it;
        };
        const QString refused = lineOf(a);
        QVERIFY2(refused.startsWith(QStringLiteral("not copied  ") + a), qPrintable(r.out));
        QVERIFY2(refused.endsWith(QStringLiteral("not copied to the redirect folder: X.u.uz there belongs to ") + b),
                 qPrintable(r.out));
        if (residentQueued)
            QVERIFY2(lineOf(b).startsWith(QStringLiteral("up to date  ") + b), qPrintable(r.out));
        QVERIFY2(r.lines().last().contains(QStringLiteral(", 1 not copied to the redirect folder: ")),
                 qPrintable(r.out));
        QCOMPARE(contentOf(b + QStringLiteral(".uz")), ownUz);
        QCOMPARE(uzfile::verify(a + QStringLiteral(".uz"), a).outcome, uzfile::Proof::Matches);
    }
}

// The game's own compressor on a folder of packages: every .uz verified and
// in the redirect folder; a second run over the unchanged folder starts no
// compressor (each .uz stays as it was).
// A package rewritten between the listing and its compression: its line and
// the totals give the size that was compressed, not the one listed.
void TestCli::sizeChangedAfterListing()
{
    StandinGame game;
    Cli cli;
    const QString file = game.package(QStringLiteral("DM-Shrunk.unr"), QStringLiteral("waitfor"));
    QProcess process;
    cli.start(process, {QStringLiteral("--game"), game.utDir(), file});
    // Its worker has it (after the listing) once the package is locked.
    QTRY_VERIFY_WITH_TIMEOUT(platform::PackageLock(file).state() == platform::PackageLock::State::Busy, 60000);
    QVERIFY(testsupport::writeFile(file, "8 bytes."));
    StandinGame::go(file);
    const Result r = cli.finish(process);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const qint64 uzSize = QFileInfo(file + QStringLiteral(".uz")).size();
    QCOMPARE(uzfile::verify(file + QStringLiteral(".uz"), file).outcome, uzfile::Proof::Matches);
    QVERIFY2(r.lines().size() == 2, qPrintable(r.out));
    QVERIFY2(r.lines()[0].startsWith(QStringLiteral("compressed  %1  8 -> %2 bytes (").arg(file).arg(uzSize)),
             qPrintable(r.out));
    QVERIFY2(r.lines()[0].endsWith(verification::oversizeNote()), qPrintable(r.out));
    QVERIFY2(r.lines()[1].startsWith(QStringLiteral("1 compressed, 0 failed, 0 cancelled: 8 bytes to %1 bytes, ")
                                         .arg(uzSize)),
             qPrintable(r.out));
}

// A FIFO under a package's name in a listed folder is named and left alone,
// the other packages compressed; one given as a path stops the run before
// anything starts. Nothing waits on it.
void TestCli::noFileInAFolder()
{
    StandinGame game;
    Cli cli;
    const QString good = game.package(QStringLiteral("A.unr"));
    const QString fifo = game.dir.filePath(QStringLiteral("Maps/DM-Pipe.unr"));
    if (const QString why = nonregular::make(QStringLiteral("FIFO"), fifo); !why.isEmpty())
        QSKIP(qPrintable(why));
    // A run that waited on it would be ended by finish()'s time limit, and fail.

    const Result given = cli.run({QStringLiteral("--game"), game.utDir(), fifo});
    QCOMPARE(given.exitCode, 2);
    QCOMPARE(given.err, QStringLiteral("gromble-cli: %1: a FIFO, not a file or folder\n").arg(fifo));

    const Result r = cli.run({QStringLiteral("--game"), game.utDir(), game.dir.filePath(QStringLiteral("Maps"))});
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    QCOMPARE(r.err, QStringLiteral("gromble-cli: %1: a FIFO, not a file\n").arg(fifo));
    QVERIFY2(r.lines().size() == 2 && r.lines()[0].startsWith(QStringLiteral("compressed  ") + good),
             qPrintable(r.out));
    QVERIFY(nonregular::stillThere(QStringLiteral("FIFO"), fifo));
}

// The redirect folder's disk is full: the copy says so in the system's words.
// The full disk is a tiny file system of the test's own, mounted in a user
// and mount namespace of its own, so that no root is needed.
void TestCli::fullRedirectFolder()
{
#ifdef Q_OS_WIN
    QSKIP("a file system of the test's own needs Linux namespaces");
#else
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    StandinGame game;
    Cli cli;
    const QString redirect = game.dir.filePath(QStringLiteral("redirect"));
    QVERIFY(QDir().mkpath(redirect));
    const QString script = QStringLiteral("d=$1; shift; mount -t tmpfs -o size=64k tmpfs \"$d\" || exit 99\n"
                                          "dd if=/dev/zero of=\"$d/filler\" bs=4096 2>/dev/null\n"
                                          "exec \"$@\"\n");
    const QStringList launcher{unshare, QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                               QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), redirect};
    if (unshare.isEmpty() || QProcess::execute(unshare, launcher.mid(1) + QStringList{QStringLiteral("true")}) != 0)
        QSKIP("no user and mount namespaces here to make a full disk in");
    const QString file = game.package(QStringLiteral("DM-Full.unr"));
    QProcess process;
    cli.start(process, {QStringLiteral("--game"), game.utDir(), QStringLiteral("--redirect"), redirect, file},
              launcher);
    const Result r = cli.finish(process);
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.lines().size() == 2, qPrintable(r.out));
    QVERIFY2(r.lines()[0].startsWith(QStringLiteral("not copied  ") + file), qPrintable(r.out));
    QVERIFY2(r.lines()[0].contains(QStringLiteral(": not copied to the redirect folder: No space left on device")),
             qPrintable(r.out));
    QCOMPARE(uzfile::verify(file + QStringLiteral(".uz"), file).outcome, uzfile::Proof::Matches);
    // Nothing half written is left in the real folder under the mount.
    QCOMPARE(QDir(redirect).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
#endif
}

void TestCli::realCompressor()
{
    const RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    Cli cli;
    QTemporaryDir packages;
    QTemporaryDir redirect;
    QStringList files;
    for (const char *name : {"Core.u", "Engine.u", "IpDrv.u"}) {
        const QString to = packages.filePath(QLatin1String(name));
        QVERIFY(QFile::copy(QDir(game.dir()).filePath(QStringLiteral("System/") + QLatin1String(name)), to));
        files << to;
    }
    const QStringList common{QStringLiteral("--game"), game.dir(), QStringLiteral("--redirect"), redirect.path(),
                             QStringLiteral("--skip-up-to-date"), packages.path()};
    // Now and then the tool crashes before it has written anything: a
    // second run (skipping what is done) gives those files another go.
    Result first;
    for (int attempt = 0; attempt < 3; ++attempt) {
        first = cli.run(common);
        if (first.exitCode == 0)
            break;
    }
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
    QMap<QString, QDateTime> written;
    for (const QString &file : files) {
        const QString uzFile = file + QStringLiteral(".uz");
        const uzfile::Proof v = uzfile::verify(uzFile, file);
        QVERIFY2(v.outcome == uzfile::Proof::Matches, qPrintable(file + ": " + v.reason));
        QCOMPARE(contentOf(redirect.filePath(QFileInfo(uzFile).fileName())), contentOf(uzFile));
        written.insert(uzFile, QFileInfo(uzFile).lastModified());
    }

    const Result second = cli.run(common);
    QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
    QCOMPARE(second.lines().size(), 4);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(second.lines()[i].startsWith(QStringLiteral("up to date  ")), qPrintable(second.out));
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QCOMPARE(QFileInfo(it.key()).lastModified(), it.value());
}

// The game's Linux compressor keeps its settings in the home folder and
// rewrites them as it starts and ends: several at once in one home fail or
// crash now and then. Small packages make them start and end all the time.
void TestCli::realCompressorManyAtOnce()
{
    const RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    Cli cli;
    QTemporaryDir packages;
    for (int i = 0; i < 24; ++i)
        QVERIFY(testsupport::writeFile(packages.filePath(QStringLiteral("DM-Small%1.unr").arg(i)),
                                       QByteArray(4096, char('a' + i))));
    const QStringList arguments{QStringLiteral("-j"), QStringLiteral("4"), QStringLiteral("--game"), game.dir(),
                                QStringLiteral("--skip-up-to-date"), packages.path()};
    const Result r = cli.run(arguments);
    // The tool still crashes on its own now and then (rarely, and before
    // writing); sharing a home made every other one of these fail.
    QVERIFY2(r.out.count(QStringLiteral("\nfailed ")) + r.out.startsWith(QStringLiteral("failed ")) <= 1,
             qPrintable(r.out));
    if (r.exitCode != 0) {
        const Result again = cli.run(arguments);
        QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    } else {
        QVERIFY2(r.out.contains(QStringLiteral("24 compressed, 0 failed")), qPrintable(r.out));
    }
    // Nothing of the compressor's is left in the home folder the program was given.
    QVERIFY(!QFileInfo::exists(QDir(cli.home.path()).filePath(QStringLiteral(".utpg"))));
}

// Gromble's own compressor: no game anywhere, from the command line or the
// settings file; every .uz proven, in the form asked for, nothing else left
// in the folder, the summary naming the compressor; an empty package fails.
void TestCli::ownCompressor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<qint32>("signature");

    QTest::newRow("--compressor builtin") << QStringList{"--compressor", "builtin"} << "" << qint32(1234);
    QTest::newRow("--compressor=builtin --newformat") << QStringList{"--compressor=builtin", "--newformat"} << ""
                                                      << qint32(5678);
    QTest::newRow("from the settings file") << QStringList{} << "[general]\nCompressor=builtin\nNewFormat=1\n"
                                            << qint32(5678);
    QTest::newRow("the settings file's form turned off")
        << QStringList{"--no-newformat"} << "[general]\nCompressor=builtin\nNewFormat=1\n" << qint32(1234);
}

void TestCli::ownCompressor()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, ini);
    QFETCH(qint32, signature);
    Cli cli;
    if (!ini.isEmpty())
        QVERIFY(cli.setIni(ini));
    QTemporaryDir folder;
    QStringList packages;
    for (int i = 0; i < 4; ++i) {
        const QString path = QDir::toNativeSeparators(folder.filePath(QStringLiteral("DM-Own%1.unr").arg(i)));
        QVERIFY(testsupport::writeFile(path, testsupport::samplePackage(30000 + 40000 * i, quint32(i))));
        packages << path;
    }
    const QString empty = QDir::toNativeSeparators(folder.filePath(QStringLiteral("DM-Empty.unr")));
    QVERIFY(testsupport::writeFile(empty, {}));
    const Result r = cli.run(arguments + QStringList{QStringLiteral("-j2"), folder.path()});
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    QCOMPARE(r.err, QStringLiteral("gromble-cli: %1: empty file\n").arg(empty));
    QVERIFY2(r.lines().size() == 6, qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("failed      %1  0 bytes: empty file\n").arg(empty)), qPrintable(r.out));
    QVERIFY2(r.lines().last().startsWith(QStringLiteral("4 compressed by Gromble's own compressor, 1 failed, 0 cancelled: ")),
             qPrintable(r.out));
    QStringList expected{QStringLiteral("DM-Empty.unr")};
    for (const QString &p : packages) {
        const uz::Content content = uzfile::decodeFile(p + QStringLiteral(".uz"));
        QVERIFY2(content.ok(), qPrintable(content.failure.message));
        QCOMPARE(content.package, contentOf(p));
        QCOMPARE(qint32(content.signature), signature);
        QVERIFY2(r.out.contains(QStringLiteral("compressed  %1  %2 -> %3 bytes (")
                                    .arg(p)
                                    .arg(QFileInfo(p).size())
                                    .arg(QFileInfo(p + QStringLiteral(".uz")).size())),
                 qPrintable(r.out));
        expected << QFileInfo(p).fileName() << QFileInfo(p).fileName() + QStringLiteral(".uz");
    }
    expected.sort();
    QStringList found = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    found.sort();
    QCOMPARE(found, expected);
    QCOMPARE(cli.homesLeft(), QStringList());
}

// Skipping keeps a .uz only when it is what compressing would make now: the
// form asked for on the command line or in the settings file, the package's
// own name. The line says why one was made again.
void TestCli::skipKeepsWhatCompressingMakes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<qint32>("before");  // the signature of the .uz there
    QTest::addColumn<QString>("stored"); // the name it stores
    QTest::addColumn<qint32>("after");   // of the .uz there afterwards
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("note"); // at the end of the file's line

    const QString name = QStringLiteral("DM-New.unr");
    const QString again = QStringLiteral("replaced a .uz of signature %1");
    QTest::newRow("--newformat, a 1234 .uz")
        << QStringList{"--newformat"} << "" << 1234 << name << 5678 << "compressed" << again.arg(1234);
    QTest::newRow("NewFormat=1, a 1234 .uz") << QStringList{} << "[general]\nNewFormat=1\n"
                                             << 1234 << name << 5678 << "compressed" << again.arg(1234);
    QTest::newRow("--no-newformat over NewFormat=1, a 5678 .uz")
        << QStringList{"--no-newformat"} << "[general]\nNewFormat=1\n"
        << 5678 << name << 1234 << "compressed" << again.arg(5678);
    QTest::newRow("--newformat, a 5678 .uz") << QStringList{"--newformat"} << "" << 5678 << name << 5678 << "up to date"
                                             << "";
    QTest::newRow("nothing asked, a 5678 .uz") << QStringList{} << "" << 5678 << name << 5678 << "up to date"
                                               << "";
    QTest::newRow("a .uz storing the name it had before, renamed with its package")
        << QStringList{} << "" << 1234 << "DM-Old.unr" << 1234 << "compressed"
        << "replaced a .uz that stored another name";
}

void TestCli::skipKeepsWhatCompressingMakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, ini);
    QFETCH(qint32, before);
    QFETCH(QString, stored);
    QFETCH(qint32, after);
    QFETCH(QString, status);
    QFETCH(QString, note);
    Cli cli;
    if (!ini.isEmpty())
        QVERIFY(cli.setIni(ini));
    QTemporaryDir folder;
    const QString package = QDir::toNativeSeparators(folder.filePath(QStringLiteral("DM-New.unr")));
    const QByteArray bytes = testsupport::samplePackage(50000, 3);
    QVERIFY(testsupport::writeFile(package, bytes));
    const QString uzPath = package + QStringLiteral(".uz");
    QVERIFY(uzfile::writeFile(uzPath, bytes, stored, nullptr, uz::Signature(before)));
    const Result r = cli.run(arguments
                             + QStringList{QStringLiteral("--compressor"), QStringLiteral("builtin"),
                                           QStringLiteral("--skip-up-to-date"), package});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const uz::Content content = uzfile::decodeFile(uzPath);
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QCOMPARE(content.package, bytes);
    QCOMPARE(qint32(content.signature), after);
    QCOMPARE(content.storedName, uz::storedNameOf(QFileInfo(package).fileName()));
    QVERIFY2(r.lines().size() == 2, qPrintable(r.out));
    const QString line = r.lines()[0];
    QVERIFY2(line.startsWith(status.leftJustified(12) + package + QStringLiteral("  %1 -> ").arg(bytes.size())),
             qPrintable(line));
    QVERIFY2(note.isEmpty() ? !line.contains(QLatin1String("): ")) : line.endsWith(QStringLiteral("): ") + note),
             qPrintable(line));
}

// Ctrl+C while Gromble's own compressor encodes large packages: each is
// cancelled (or, had it finished, compressed and proven), nothing half done
// is left, an older .uz stays, the summary comes and the status is 1.
void TestCli::ownCompressorInterrupted()
{
#ifdef Q_OS_WIN
    QSKIP("Ctrl+C comes as a console event on Windows; a test can't send one to a program it started");
#else
    Cli cli;
    QTemporaryDir folder;
    QStringList packages;
    for (int i = 0; i < 3; ++i) {
        const QString path = folder.filePath(QStringLiteral("DM-Big%1.unr").arg(i));
        QVERIFY(testsupport::writeFile(path, testsupport::randomBytes(64 << 20, quint32(i))));
        packages << path;
    }
    const QByteArray older = uz::encode("an earlier package", QStringLiteral("DM-Big0.unr"));
    QVERIFY(testsupport::writeFile(packages[0] + QStringLiteral(".uz"), older));
    QProcess process;
    cli.start(process, {QStringLiteral("--compressor"), QStringLiteral("builtin"), QStringLiteral("-j3"), folder.path()},
              defaultSignals());
    QVERIFY(process.waitForStarted());
    QTest::qWait(300);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    const Result r = cli.finish(process);
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(QStringLiteral("interrupted: ")), qPrintable(r.err));
    QVERIFY2(r.lines().size() == 4, qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("\ncancelled   ")) || r.out.startsWith(QStringLiteral("cancelled   ")),
             qPrintable(r.out));
    for (const QString &p : packages) {
        const QString uzFile = p + QStringLiteral(".uz");
        if (r.out.contains(QStringLiteral("compressed  ") + p))
            QCOMPARE(uzfile::verify(uzFile, p).outcome, uzfile::Proof::Matches);
        else if (p == packages[0])
            QCOMPARE(contentOf(uzFile), older);
        else
            QVERIFY2(!QFileInfo::exists(uzFile), qPrintable(uzFile));
    }
    const QStringList left = QDir(folder.path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList());
#endif
}

namespace {

// The temporary files in `folder`, as TemporaryFile names them.
QStringList temporaries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".gromble-*.tmp")}, QDir::Files | QDir::Hidden);
}

// A temporary file's leftover: `bytes` at `path`, last written `minutes` ago.
bool leaveBehind(const QString &path, int minutes, const QByteArray &bytes = QByteArray(70000, 'z'))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
           && file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * qint64(minutes)),
                               QFileDevice::FileModificationTime);
}

} // namespace

// Temporary files that stopped runs left where a run writes are removed by
// it, once old enough that no live run can own them, and the first of its
// files there says so; a fresh one and another program's stay.
void TestCli::leftoversOfStoppedRuns()
{
    Cli cli;
    QTemporaryDir folder;
    QTemporaryDir redirect;
    QStringList packages;
    for (int i = 0; i < 2; ++i) {
        packages << QDir::toNativeSeparators(folder.filePath(QStringLiteral("DM-Left%1.unr").arg(i)));
        QVERIFY(testsupport::writeFile(packages.last(), testsupport::samplePackage(20000, quint32(i))));
    }
    QVERIFY(leaveBehind(folder.filePath(QStringLiteral(".gromble-1111111111111111.tmp")), 30));
    QVERIFY(leaveBehind(folder.filePath(QStringLiteral(".gromble-2222222222222222.tmp")), 600));
    QVERIFY(leaveBehind(folder.filePath(QStringLiteral(".gromble-3333333333333333.tmp")), 0));
    QVERIFY(leaveBehind(folder.filePath(QStringLiteral(".other-4444444444444444.tmp")), 600));
    QVERIFY(leaveBehind(redirect.filePath(QStringLiteral(".gromble-5555555555555555.tmp")), 30));

    const Result r = cli.run({QStringLiteral("--compressor"), QStringLiteral("builtin"), QStringLiteral("--redirect"),
                              redirect.path(), folder.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.lines().size() == 3, qPrintable(r.out));
    // Each folder on one line, of whichever file came there first.
    const QRegularExpression
        inFolder(QStringLiteral("(: |; )removed 2 leftover temporary files of a stopped run($|; )"));
    const QRegularExpression
        inRedirect(QStringLiteral("(: |; )removed 1 leftover temporary file of a stopped run in the redirect folder$"));
    QVERIFY2(r.lines().filter(inFolder).size() == 1, qPrintable(r.out));
    QVERIFY2(r.lines().filter(inRedirect).size() == 1, qPrintable(r.out));
    QVERIFY2(r.out.count(QStringLiteral("removed")) == 2, qPrintable(r.out));
    QCOMPARE(temporaries(folder.path()), QStringList{QStringLiteral(".gromble-3333333333333333.tmp")});
    QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral(".other-4444444444444444.tmp"))));
    QCOMPARE(temporaries(redirect.path()), QStringList());
}

// A run killed while it writes a .uz leaves its temporary file, a .uz's
// size; the next run in that folder leaves it while it is fresh (its writer
// may be alive) and removes it once it is old.
void TestCli::leftoverOfAKilledRun()
{
    Cli cli;
    QTemporaryDir folder;
    const QString big = QDir::toNativeSeparators(folder.filePath(QStringLiteral("DM-Big.unr")));
    QVERIFY(testsupport::writeFile(big, testsupport::randomBytes(40 << 20, 9)));
    const QString small = QDir::toNativeSeparators(folder.filePath(QStringLiteral("DM-Small.unr")));
    QVERIFY(testsupport::writeFile(small, testsupport::samplePackage(20000, 1)));
    QProcess process;
    cli.start(process, {QStringLiteral("--compressor"), QStringLiteral("builtin"), big});
    QVERIFY(process.waitForStarted());
    // The .uz is written beside it, checked, then put in place.
    QElapsedTimer waited;
    waited.start();
    while (temporaries(folder.path()).isEmpty() && process.state() == QProcess::Running && waited.elapsed() < 120000)
        QThread::msleep(1);
    process.kill();
    process.waitForFinished();
    const QStringList left = temporaries(folder.path());
    if (left.isEmpty())
        QSKIP("the run was done before it could be killed");
    QCOMPARE(left.size(), 1);
    const QString leftover = folder.filePath(left[0]);

    const auto runOnSmall = [&] { return cli.run({QStringLiteral("--compressor"), QStringLiteral("builtin"), small}); };
    const Result fresh = runOnSmall();
    QVERIFY2(fresh.exitCode == 0, qPrintable(fresh.out + fresh.err));
    QVERIFY2(!fresh.out.contains(QLatin1String("removed")), qPrintable(fresh.out));
    QVERIFY(QFileInfo::exists(leftover));

    QFile file(leftover);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    const Result old = runOnSmall();
    QVERIFY2(old.exitCode == 0, qPrintable(old.out + old.err));
    QVERIFY2(old.lines().value(0).endsWith(QStringLiteral("): removed 1 leftover temporary file of a stopped run")),
             qPrintable(old.out));
    QCOMPARE(temporaries(folder.path()), QStringList());
}

// The disk is full: the reason in the system's words, and no part of what
// was being written left there, whether a .uz (Gromble's own compressor) or
// a package (decompressing). The full disk is a tiny file system of the
// test's own, in a user and mount namespace of its own.
void TestCli::fullDisk_data()
{
    QTest::addColumn<QString>("source"); // put onto the disk: a package, or a .uz
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("failure"); // the line's status column and the reason

    QTest::newRow("compressing") << "DM-Full.unr" << QStringList{"--compressor", "builtin"}
                                 << "failed      |cannot write the .uz: No space left on device";
    QTest::newRow("decompressing") << "DM-Full.unr.uz" << QStringList{"--decompress"}
                                   << "failed         |cannot write DM-Full.unr: No space left on device";
}

void TestCli::fullDisk()
{
#ifdef Q_OS_WIN
    QSKIP("a file system of the test's own needs Linux namespaces");
#else
    QFETCH(QString, source);
    QFETCH(QStringList, arguments);
    QFETCH(QString, failure);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    Cli cli;
    QTemporaryDir work;
    const QString disk = work.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    const QByteArray package = testsupport::samplePackage(120000, 3);
    const QString original = work.filePath(source);
    QVERIFY(testsupport::writeFile(original, source.endsWith(QLatin1String(".uz"))
                                                 ? uz::encode(package, QStringLiteral("DM-Full.unr"))
                                                 : package));
    // The file goes onto the small disk, the rest is filled, the program
    // runs, and what the disk holds then is listed on stderr.
    const QString script = QStringLiteral("d=$1; s=$2; shift 2; mount -t tmpfs -o size=256k tmpfs \"$d\" || exit 99\n"
                                          "cp \"$s\" \"$d/\" || exit 98\n"
                                          "dd if=/dev/zero of=\"$d/filler\" bs=4096 2>/dev/null\n"
                                          "\"$@\"; code=$?; ls -A \"$d\" | sed 's/^/left: /' >&2; exit $code\n");
    const QStringList launcher{unshare, QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                               QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), disk, original};
    if (unshare.isEmpty()
        || QProcess::execute(unshare, {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("true")})
               != 0)
        QSKIP("no user and mount namespaces here to make a full disk in");
    const QString file = QDir(disk).filePath(source);
    QProcess process;
    cli.start(process, arguments + QStringList{file}, launcher);
    const Result r = cli.finish(process);
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.lines().size() == 2, qPrintable(r.out));
    const QString status = failure.section(QLatin1Char('|'), 0, 0);
    const QString reason = failure.section(QLatin1Char('|'), 1);
    QVERIFY2(r.lines()[0].startsWith(status + file), qPrintable(r.out));
    QVERIFY2(r.lines()[0].endsWith(QStringLiteral(": ") + reason), qPrintable(r.out));
    QCOMPARE(r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({QStringLiteral("gromble-cli: %1: %2").arg(file, reason), "left: " + source, "left: filler"}));
#endif
}

// A whole gromble-cli run of Gromble's own compressor: the game's own
// decompressor reads every .uz back under its name, in both forms.
void TestCli::ownCompressorGameReadsBack()
{
    const RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    for (const bool newFormat : {false, true}) {
        Cli cli;
        QTemporaryDir folder;
        QList<QPair<QString, QByteArray>> corpus;
        for (const char *name : {"Core.u", "Engine.u", "IpDrv.u"})
            corpus.append({QLatin1String(name), contentOf(QDir(game.dir()).filePath(QStringLiteral("System/") + QLatin1String(name)))});
        corpus.append({QStringLiteral("Edge.utx"), testsupport::runFreeBytes(0x40000 - 1)});
        corpus.append({QStringLiteral("Runs.uax"), QByteArray(255, 'r') + QByteArray(256, 's') + QByteArray(5, 't')});
        corpus.append({QString::fromUtf8("CTF-Größe mit Lücke.unr"), testsupport::randomBytes(200000, 3)});
        for (const auto &[name, bytes] : corpus)
            QVERIFY(testsupport::writeFile(folder.filePath(name), bytes));
        QStringList arguments{QStringLiteral("--compressor"), QStringLiteral("builtin"), folder.path()};
        if (newFormat)
            arguments.prepend(QStringLiteral("--newformat"));
        const Result r = cli.run(arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        for (const auto &[name, bytes] : corpus) {
            const RealGame::Decompressed back = game.decompress(folder.filePath(name) + QStringLiteral(".uz"), bytes);
            QVERIFY2(back.problem.isEmpty(), qPrintable(name + ": " + back.problem));
            QVERIFY2(back.content == bytes, qPrintable(name));
            QCOMPARE(back.name, QFile::encodeName(name));
        }
    }
}

// gromble-cli --decompress over a download folder: where each package
// goes, what is refused, and that nothing else is written anywhere.
void TestCli::decompress_data()
{
    QTest::addColumn<QStringList>("arguments"); // %dl, %out, %game, %work stand for those folders
    QTest::addColumn<QString>("existing"); // "path=content" written first, relative to the work folder (a .uz of it)
    QTest::addColumn<bool>("corrupt");          // a broken dl/Bad.unr.uz among them
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("written"); // "path=A|S|N|mine": what the work folder gains (or keeps)
    QTest::addColumn<QStringList>("statuses"); // the lines' first words, sorted

    const QString decompressed = QStringLiteral("decompressed");
    QTest::newRow("beside, and subfolders")
        << QStringList{"--decompress", "-r", "%dl"} << "" << false << 0
        << QStringList{"dl/DM-A.unr=A", "dl/Notes.int=N", "dl/Sub/Song.umx=S"}
        << QStringList{decompressed, decompressed, decompressed};
    QTest::newRow("into -o DIR") << QStringList{"--decompress", "-o", "%out", "%dl"} << "" << false << 0
                                 << QStringList{"out/DM-A.unr=A", "out/Notes.int=N"}
                                 << QStringList{decompressed, decompressed};
    QTest::newRow("into the game's folders, their own spelling")
        << QStringList{"--decompress", "--install", "--game", "%game", "-r", "%dl"} << "" << false << 1
        << QStringList{"game/Music/Song.umx=S", "game/maps/DM-A.unr=A"}
        << QStringList{decompressed, decompressed, "failed"};
    QTest::newRow("a different file there") << QStringList{"--decompress", "-o", "%out", "%dl/DM-A.unr.uz"}
                                            << "out/DM-A.unr=mine" << false << 1 << QStringList{"out/DM-A.unr=mine"}
                                            << QStringList{"failed"};
    QTest::newRow("a different file there, forced")
        << QStringList{"--decompress", "--force", "-o", "%out", "%dl/DM-A.unr.uz"} << "out/DM-A.unr=mine" << false
        << 0 << QStringList{"out/DM-A.unr=A"} << QStringList{decompressed};
    QTest::newRow("already there") << QStringList{"--decompress", "-o", "%out", "%dl/DM-A.unr.uz"}
                                   << "out/DM-A.unr=A" << false << 0 << QStringList{"out/DM-A.unr=A"}
                                   << QStringList{"already"};
    QTest::newRow("a corrupt one among them") << QStringList{"--decompress", "-o", "%out", "%dl"} << "" << true << 1
                                              << QStringList{"out/DM-A.unr=A", "out/Notes.int=N"}
                                              << QStringList{decompressed, decompressed, "failed"};
    // One package from two folders, forced or not: the first given is
    // written, the other refused.
    for (const bool force : {false, true}) {
        QStringList arguments{"--decompress", "-o", "%out", "%dl/DM-A.unr.uz", "%dl/Sub/DM-A.unr.uz"};
        if (force)
            arguments.insert(1, "--force");
        QTest::addRow("one name in two folders%s", force ? ", forced" : "")
            << arguments << "dl/Sub/DM-A.unr.uz=S" << false << 1 << QStringList{"out/DM-A.unr=A"}
            << QStringList{decompressed, "failed"};
    }
    const QStringList twins{"--decompress", "--force", "-o", "%out", "%dl/DM-A.unr.uz", "%dl/Sub/dm-a.unr.uz"};
    if (platform::folderIgnoresCase(QDir::tempPath())) {
        QTest::newRow("case twins into a folder that ignores case, forced")
            << twins << "dl/Sub/dm-a.unr.uz=S" << false << 1 << QStringList{"out/DM-A.unr=A"}
            << QStringList{decompressed, "failed"};
    } else {
        QTest::newRow("case twins into a folder that tells case apart, forced")
            << twins << "dl/Sub/dm-a.unr.uz=S" << false << 0 << QStringList{"out/DM-A.unr=A", "out/dm-a.unr=S"}
            << QStringList{decompressed, decompressed};
    }
    QTest::newRow("no -o folder") << QStringList{"--decompress", "-o", "%work/none", "%dl"} << "" << false << 2
                                  << QStringList{} << QStringList{};
    QTest::newRow("no game to install into") << QStringList{"--decompress", "--install", "%dl"} << "" << false << 2
                                             << QStringList{} << QStringList{};
}

void TestCli::decompress()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, existing);
    QFETCH(bool, corrupt);
    QFETCH(int, exitCode);
    QFETCH(QStringList, written);
    QFETCH(QStringList, statuses);

    Cli cli;
    QTemporaryDir work;
    const QHash<QString, QByteArray> content{{"A", testsupport::samplePackage(300000, 4)},
                                             {"S", "a song"},
                                             {"N", "notes"},
                                             {"mine", "my own map"}};
    QVERIFY(testsupport::writeFile(work.filePath("dl/DM-A.unr.uz"), uz::encode(content["A"], "DM-A.unr")));
    QVERIFY(testsupport::writeFile(work.filePath("dl/Sub/Song.umx.uz"),
                                   uz::encode(content["S"], "Song.umx", uz::Signature::S5678)));
    QVERIFY(testsupport::writeFile(work.filePath("dl/Notes.int.uz"), uz::encode(content["N"], "Notes.int")));
    if (corrupt)
        QVERIFY(testsupport::writeFile(work.filePath("dl/Bad.unr.uz"), uz::encode(content["A"], "Bad.unr").left(99)));
    for (const char *folder : {"out", "game/maps", "game/Music", "game/System"})
        QVERIFY(QDir(work.path()).mkpath(QLatin1String(folder)));
    if (const QString path = existing.section('=', 0, 0); path.endsWith(QLatin1String(".uz"))) {
        QVERIFY(testsupport::writeFile(work.filePath(path), uz::encode(content[existing.section('=', 1)],
                                                                       QFileInfo(path).fileName().chopped(3))));
    } else if (!existing.isEmpty()) {
        QVERIFY(testsupport::writeFile(work.filePath(path), content[existing.section('=', 1)]));
    }
    const QStringList before = testsupport::filesUnder(work.path());

    for (QString &word : arguments) {
        word.replace("%dl", work.filePath("dl"))
            .replace("%out", work.filePath("out"))
            .replace("%game", work.filePath("game"))
            .replace("%work", work.path());
        word = QDir::toNativeSeparators(word);
    }
    const Result r = cli.run(arguments);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));

    QStringList expected = before;
    for (const QString &file : written) {
        const QString path = file.section('=', 0, 0);
        const QByteArray found = contentOf(work.filePath(path));
        QVERIFY2(found == content[file.section('=', 1)],
                 qPrintable(QStringLiteral("%1: %2 bytes, %3 at its start; the program said:\n%4")
                                .arg(path)
                                .arg(found.size())
                                .arg(QString::fromLatin1(found.left(16).toHex()), r.out + r.err)));
        if (!expected.contains(path))
            expected << path;
    }
    expected.sort();
    QCOMPARE(testsupport::filesUnder(work.path()), expected);

    QStringList lines = r.lines();
    if (exitCode == 2) {
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QVERIFY2(r.err.startsWith("gromble-cli: "), qPrintable(r.err));
        return;
    }
    QVERIFY2(lines.size() == statuses.size() + 1, qPrintable(r.out));
    QVERIFY2(lines.takeLast().contains(QStringLiteral(" decompressed, ")), qPrintable(r.out));
    QStringList firstWords;
    for (const QString &line : lines)
        firstWords << line.section(' ', 0, 0);
    firstWords.sort();
    QCOMPARE(firstWords, statuses);
    // Each failure is on stderr too, named.
    QCOMPARE(r.err.count("gromble-cli: "), int(statuses.count("failed")));
}

// Interrupted while a large package is decoded: that one is cancelled, the
// rest never start, and no package or temporary file is left half written.
void TestCli::decompressInterrupted()
{
#ifdef Q_OS_WIN
    QSKIP("Ctrl+C comes as a console event on Windows; a test can't send one to a program it started");
#else
    Cli cli;
    QTemporaryDir work;
    QStringList files{work.filePath("dl/A-Small.unr.uz")};
    QVERIFY(testsupport::writeFile(files[0], uz::encode("small", "A-Small.unr")));
    const QByteArray large = testsupport::samplePackage(32 << 20, 6);
    for (const char *name : {"B-Large.unr", "C-Large.unr"}) {
        files << work.filePath(QStringLiteral("dl/%1.uz").arg(QLatin1String(name)));
        QVERIFY(testsupport::writeFile(files.last(), uz::encode(large, QLatin1String(name))));
    }
    QProcess process;
    cli.start(process, QStringList{"--decompress", "-o", work.path()} + files, defaultSignals());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("A-Small.unr.uz"), 60000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    Result r = cli.finish(process);
    r.out.prepend(QString::fromLocal8Bit(out));
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    const QStringList lines = r.lines();
    QVERIFY2(lines.size() == 4, qPrintable(r.out));
    QVERIFY2(lines[0].startsWith("decompressed "), qPrintable(r.out));
    // The signal may come while the first large one is written out.
    QVERIFY2(lines.filter(QRegularExpression("^cancelled ")).size() == 1, qPrintable(r.out));
    QVERIFY2(lines[2].startsWith("cancelled ") || lines[2].startsWith("not started "), qPrintable(r.out));
    QVERIFY2(lines[3].contains(" 1 cancelled"), qPrintable(r.out));
    QVERIFY2(r.err.contains("interrupted: "), qPrintable(r.err));
    QStringList left = testsupport::filesUnder(work.path());
    QStringList expected{"A-Small.unr", "dl/A-Small.unr.uz", "dl/B-Large.unr.uz", "dl/C-Large.unr.uz"};
    if (lines[1].startsWith("decompressed "))
        expected << "B-Large.unr";
    expected.sort();
    QCOMPARE(left, expected);
    if (expected.contains("B-Large.unr"))
        QVERIFY(contentOf(work.filePath("B-Large.unr")) == large);
#endif
}

// Two runs at once on the same .uz into one folder, as two scripts or a
// script and a person may start them: whichever puts the package in place
// first decompressed it, and the other finds the very bytes there, however
// their work interleaves (the other has most often begun its own copy by
// then). Neither fails, and nothing but the package is left.
void TestCli::decompressTwiceAtOnce()
{
    Cli cli;
    QTemporaryDir work;
    const QString uzPath = work.filePath("dl/R-Large.u.uz");
    const QByteArray package = testsupport::samplePackage(16 << 20, 3);
    QVERIFY(testsupport::writeFile(uzPath, uz::encode(package, "R-Large.u")));
    const QString out = work.filePath("out");
    QVERIFY(QDir().mkpath(out));
    const QStringList arguments{"--decompress", "-o", QDir::toNativeSeparators(out), QDir::toNativeSeparators(uzPath)};
    QProcess first;
    QProcess second;
    cli.start(first, arguments);
    cli.start(second, arguments);
    const Result one = cli.finish(first);
    const Result other = cli.finish(second);
    QVERIFY2(one.exitCode == 0 && other.exitCode == 0, qPrintable(one.out + one.err + other.out + other.err));
    QStringList words{one.out.section(' ', 0, 0), other.out.section(' ', 0, 0)};
    words.sort();
    QVERIFY2(words == QStringList({"already", "decompressed"}), qPrintable(one.out + other.out));
    QCOMPARE(testsupport::filesUnder(work.path()), QStringList({"dl/R-Large.u.uz", "out/R-Large.u"}));
    QVERIFY(contentOf(QDir(out).filePath("R-Large.u")) == package);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
