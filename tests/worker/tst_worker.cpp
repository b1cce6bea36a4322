#include "compress/compressthread.h"
#include "files/uzfile.h"
#include "platform/childprocess.h"
#include "platform/packagelock.h"
#include "support/filesupport.h"
#include "support/nonregular.h"
#include "uz/uzcodec.h"
#include "worker/standingame.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <random>
#include <thread>
#include <tuple>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

// Where the tests' workers come from: the game's compressor.
CompressThreadFactory &games()
{
    static CompressThreadFactory factory;
    return factory;
}

// One worker and what its completion saw.
struct Run
{
    TCompressThread *worker = nullptr;
    int completions = 0;
    bool onCreatingThread = false;
    bool threadWaited = false;
    int codeSeen = 0;
    int codeAfterLateCancel = 0;

    void start(const QString &file, const QString &utDir)
    {
        worker = games().startThread({file, utDir, {}}, [this](TCompressThread *w) {
            ++completions;
            onCreatingThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            // The worker's thread is still there, waiting for this to return.
            threadWaited = w->isRunning();
            codeSeen = w->exitCode();
            // A click on the slot button at this moment ends nothing.
            w->cancel();
            codeAfterLateCancel = w->exitCode();
        });
    }
    bool waitForCompletion(int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (completions == 0 && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return completions > 0;
    }
    ~Run() { games().release(worker); }
};

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()> &condition, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

#ifndef Q_OS_WIN
// True once process `pid` has ended: gone, or a zombie its new parent has
// not collected yet.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return ::kill(pid_t(pid), 0) != 0;
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}
#endif

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

private slots:
    void result_data();
    void result();
    void compressorMissing();
    void cancelWhileRunning();
    void cancelEndsWhatTheCompressorStarted();
    void childSignalIgnoredByWhoStartedUs();
    void cancelBeforeStartAndAfterEnd();
    void cancelledAtOnce();
    void cancelKeepsWhatTheCompressorLeftAlone_data();
    void cancelKeepsWhatTheCompressorLeftAlone();
    void abandonAll_data();
    void abandonAll();
    void releasedWorkerLeavesCompressorAlone_data();
    void releasedWorkerLeavesCompressorAlone();
    void cancelsAroundTheEndNeverHitABystander();
    void eachCompressorHasAHomeOfItsOwn();
    void skipAndRedirect_data();
    void skipAndRedirect();
    void packageHeldByAnotherRun_data();
    void packageHeldByAnotherRun();
    void lockLastsTheWorkAndNoLonger();
    void noFileWhereAFileShouldBe_data();
    void noFileWhereAFileShouldBe();
    void fifoSwappedInWhileCompressing_data();
    void fifoSwappedInWhileCompressing();
    void sizeBeforeIsTheSizeCompressed_data();
    void sizeBeforeIsTheSizeCompressed();
    void cleanup();
};

void TestWorker::cleanup()
{
    // Every worker a test gave up has ended and is gone.
    QVERIFY(waitUntil([] { return TCompressThread::releasedStillRunning() == 0; }));
}

void TestWorker::result_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("compressed"); // a verified .uz beside the package

    QTest::newRow("compressed") << "DM-Plain.unr" << "" << 0 << true;
    QTest::newRow("fails with 3") << "DM-Three.unr" << "exit=3" << 3 << false;
    QTest::newRow("exits 0 without output") << "DM-Empty.unr" << "nooutput" << 0 << false;
    QTest::newRow("partial output, then fails: the half .uz goes") << "DM-Half.unr" << "partial" << 2 << false;
    QTest::newRow("ends within milliseconds") << "DM-Quick.unr" << "exit=0" << 0 << false;
#ifdef Q_OS_WIN
    // The system's best fit for U+FF02 is '"', which would end the quoted
    // name and make the rest more arguments: the compressor is not started.
    // (Western code page only; see result().)
    QTest::newRow("look-alike of a quotation mark in the name")
        << QStringLiteral("DM-x\uFF02 compress DM-y.unr") << "" << -1 << false;
    QTest::newRow("dies by abort") << "DM-Abort.unr" << "abort" << 3 << false;
    QTest::newRow("crashes after writing: the .uz is good") << "DM-Crash.unr" << "crash" << int(0xC0000005) << true;
#else
    QTest::newRow("dies by a signal") << "DM-Abort.unr" << "abort" << 128 + SIGABRT << false;
    QTest::newRow("crashes after writing: the .uz is good") << "DM-Crash.unr" << "crash" << 128 + SIGSEGV << true;
#endif
    QTest::newRow("blanks and letters beyond ASCII")
        << QStringLiteral("My Maps/DM-Ünter Wäld é.unr") << "" << 0 << true;
    QTest::newRow("arguments in the name stay in the name")
        << QStringLiteral("DM-x.unr compress DM-y.unr") << "" << 0 << true;
#ifndef Q_OS_WIN
    QTest::newRow("quotes in the name") << QStringLiteral("DM-\"q\" b.unr") << "" << 0 << true;
#endif
    // Deep folders: a command line far over 512 characters.
    QString deep;
    for (int i = 0; i < 8; ++i)
        deep += QString(60, QLatin1Char('a' + i)) + QLatin1Char('/');
    QTest::newRow("command line over 512 characters")
        << deep + QString(60, QLatin1Char('z')) + QStringLiteral(" deep.unr") << "" << 0 << true;
}

void TestWorker::result()
{
    QFETCH(QString, name);
    QFETCH(QString, mode);
    QFETCH(int, exitCode);
    QFETCH(bool, compressed);

#ifdef Q_OS_WIN
    if (QByteArray(QTest::currentDataTag()).startsWith("look-alike") && GetACP() != 1252)
        QSKIP("needs the Western code page");
#endif
    StandinGame game;
    const QString file = game.package(name, mode);
    QVERIFY2(!file.isEmpty(), qPrintable(game.why));
    if (QByteArray(QTest::currentDataTag()).contains("over 512"))
        QVERIFY(file.size() > 512);

    Run run;
    run.start(file, game.utDir());
    QCOMPARE(run.worker->FFileName, file);
    QVERIFY(run.waitForCompletion());
    QCOMPARE(run.codeSeen, exitCode);
    QCOMPARE(run.codeAfterLateCancel, exitCode);
    QVERIFY(run.onCreatingThread);
    QVERIFY(run.threadWaited);
    QCOMPARE(QFileInfo::exists(file + QStringLiteral(".uz")), compressed);
    const CompressionOutcome outcome = run.worker->outcome();
    QCOMPARE(outcome.kind == CompressionOutcome::Kind::Compressed, compressed);
    if (compressed) {
        QCOMPARE(outcome.uzSize, QFileInfo(file + QStringLiteral(".uz")).size());
        // Real compression of the very file named.
        QFile in(file), out(file + QStringLiteral(".uz"));
        QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadOnly));
        const uz::Content content = uz::decode(out.readAll());
        QVERIFY2(content.ok(), qPrintable(content.failure.message));
        QCOMPARE(content.package, in.readAll());
    }
    // The completion ran once and the thread then ends.
    QVERIFY(run.worker->wait(30000));
    QCoreApplication::processEvents();
    QCOMPARE(run.completions, 1);
}

void TestWorker::compressorMissing()
{
    StandinGame game;
    game.removeCompressor();
    const QString file = game.package(QStringLiteral("DM-Lost.unr"));
    Run run;
    run.start(file, game.utDir());
    QVERIFY(run.waitForCompletion());
    QCOMPARE(run.codeSeen, -1);
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".uz")));
}

void TestWorker::cancelWhileRunning()
{
    StandinGame game;
    const QString file = game.package(QStringLiteral("DM-Hang.unr"), QStringLiteral("hang"));
    Run run;
    run.start(file, game.utDir());
    QVERIFY(waitUntil([&] { return run.worker->compressorRunning(); }));
    QElapsedTimer t;
    t.start();
    run.worker->cancel();
    QVERIFY(run.waitForCompletion());
    // Ended by the cancel, not by the compressor: it would hang for ever.
    QCOMPARE(run.codeSeen, 1);
    QVERIFY(!run.worker->compressorRunning());
    qInfo("cancel took effect after %lld ms", t.elapsed());
}

void TestWorker::cancelEndsWhatTheCompressorStarted()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX process groups");
#else
    // The compressor is a wrapper script that runs the real tool in the
    // background; the tool writes the .uz only after a while.
    StandinGame game;
    game.removeCompressor();
    QVERIFY(testsupport::writeFile(game.compressor(),
                                   "#!/bin/sh\n\"" + QFile::encodeName(StandinGame::standin())
                                       + "\" \"$@\" &\necho $! > \"$2.pid\"\nwait\n"));
    QVERIFY(QFile::setPermissions(game.compressor(), QFile::ReadOwner | QFile::WriteOwner
                                                         | QFile::ExeOwner));
    const QString file = game.package(QStringLiteral("DM-Wrapped.unr"), QStringLiteral("sleep=1500"));
    Run run;
    run.start(file, game.utDir());
    QFile pidFile(file + QStringLiteral(".pid"));
    QVERIFY(waitUntil([&] { return pidFile.size() > 0; }));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 tool = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(tool > 0);
    run.worker->cancel();
    QVERIFY(run.waitForCompletion());
    QCOMPARE(run.codeSeen, 1);
    // Had the tool outlived the cancel, it would have written its file by
    // the time it ends.
    QVERIFY(waitUntil([&] { return processEnded(tool); }));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".uz")));
#endif
}

// A launcher may start the program with SIGCHLD ignored; the compressor's
// exit code must still come through.
void TestWorker::childSignalIgnoredByWhoStartedUs()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX signals");
#else
    struct sigaction before {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    QCOMPARE(::sigaction(SIGCHLD, &ignore, &before), 0);
    StandinGame game;
    const QString file = game.package(QStringLiteral("DM-Three.unr"), QStringLiteral("exit=3"));
    Run run;
    run.start(file, game.utDir());
    const bool completed = run.waitForCompletion();
    struct sigaction after {};
    ::sigaction(SIGCHLD, &before, &after);
    QVERIFY(completed);
    QCOMPARE(run.codeSeen, 3);
    QVERIFY(after.sa_handler != SIG_IGN);
#endif
}

void TestWorker::cancelBeforeStartAndAfterEnd()
{
    StandinGame game;
    const QString file = game.package(QStringLiteral("DM-Early.unr"), QStringLiteral("sleep=100"));
    platform::ChildProcess process;
    process.terminate(); // no child yet: the next one is not started at all
    QVERIFY(!process.running());
    QCOMPARE(process.executeAndWait(game.compressor(), {QStringLiteral("compress"), file}), -1);
    QVERIFY(process.wasTerminated());
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".uz")));

    // A request is used up by the child it kept from starting.
    QCOMPARE(process.executeAndWait(game.compressor(), {QStringLiteral("compress"), file}), 0);
    QVERIFY(!process.wasTerminated());
    process.terminate(); // its wait has returned: nothing to end, nothing remembered
    QVERIFY(!process.running());
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".uz")));
    QCOMPARE(process.executeAndWait(game.compressor(), {QStringLiteral("compress"), file}), 0);
}

// A worker cancelled the moment it is made (a slot button or "Abort all"
// clicked at once) never leaves a compressed file, wherever the cancel lands.
void TestWorker::cancelledAtOnce()
{
    StandinGame game;
    const QString file = game.package(QStringLiteral("DM-AtOnce.unr"), QStringLiteral("sleep=300"));
    for (int i = 0; i < 20; ++i) {
        bool done = false;
        auto *worker = games().startThread({file, game.utDir(), {}}, [&](TCompressThread *) { done = true; });
        worker->cancel();
        QVERIFY(waitUntil([&] { return done; }));
        QCOMPARE(int(worker->outcome().kind), int(CompressionOutcome::Kind::Cancelled));
        QVERIFY(worker->exitCode() == -1 || worker->exitCode() == 1);
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".uz")));
        games().release(worker);
    }
}

void TestWorker::cancelKeepsWhatTheCompressorLeftAlone_data()
{
    QTest::addColumn<QString>("before"); // the .uz from an earlier run: "match", "stale", "" none
    QTest::addColumn<QString>("stage");  // how far the compressor got: "not opened", "half written", "whole written"
    QTest::addColumn<QString>("after");  // "as before", "gone", "good"

    QTest::newRow("a good .uz the compressor hadn't opened yet stays")
        << "match" << "not opened" << "as before";
    QTest::newRow("a stale .uz the compressor hadn't opened yet stays")
        << "stale" << "not opened" << "as before";
    QTest::newRow("no .uz, none opened: none") << "" << "not opened" << "as before";
    QTest::newRow("a good .uz half overwritten goes") << "match" << "half written" << "gone";
    QTest::newRow("a new .uz half written goes") << "" << "half written" << "gone";
#ifndef Q_OS_WIN
    QTest::newRow("a stale .uz overwritten whole, cancelled before the compressor ended: the new one stays")
        << "stale" << "whole written" << "good";
#endif
}

// A cancel (a slot button, "Abort all", Ctrl+C) deletes only what the
// compressor changed and didn't finish: the game's takes a second or more to
// open its output, and a .uz from an earlier run is no partial file.
void TestWorker::cancelKeepsWhatTheCompressorLeftAlone()
{
    QFETCH(QString, before);
    QFETCH(QString, stage);
    QFETCH(QString, after);

    StandinGame game;
    const QString name = QStringLiteral("DM-Kept.unr");
    QString mode = stage == QLatin1String("not opened") ? QStringLiteral("waitfor") : QStringLiteral("partial hang");
    if (stage == QLatin1String("whole written")) {
        // The whole file written, and the compressor still busy: a wrapper
        // that waits once the stand-in is done.
        mode.clear();
        game.removeCompressor();
        QVERIFY(testsupport::writeFile(game.compressor(),
                                       "#!/bin/sh\n\"" + QFile::encodeName(StandinGame::standin())
                                           + "\" \"$@\"\n: > \"$2.done\"\nexec sleep 600\n"));
        QVERIFY(QFile::setPermissions(game.compressor(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString file = game.package(name, mode);
    const QString uzPath = file + QStringLiteral(".uz");
    if (before == QLatin1String("match"))
        QVERIFY(uzfile::writeFile(uzPath, StandinGame::defaultBytes(), name));
    else if (before == QLatin1String("stale"))
        QVERIFY(uzfile::writeFile(uzPath, "an older map", name));
    const QByteArray earlier = contentOf(uzPath);
    const qint64 half = uz::encode(StandinGame::defaultBytes(), name).size() / 2;

    Run run;
    run.start(file, game.utDir());
    if (stage == QLatin1String("not opened"))
        QVERIFY(waitUntil([&] { return run.worker->compressorRunning(); }));
    else if (stage == QLatin1String("half written"))
        QVERIFY(waitUntil([&] { return QFileInfo(uzPath).size() == half; }));
    else
        QVERIFY(waitUntil([&] { return QFileInfo::exists(file + QStringLiteral(".done")); }));
    run.worker->cancel();
    QVERIFY(run.waitForCompletion());
    QCOMPARE(int(run.worker->outcome().kind), int(CompressionOutcome::Kind::Cancelled));

    if (after == QLatin1String("gone")) {
        QVERIFY(!QFileInfo::exists(uzPath));
    } else if (after == QLatin1String("good")) {
        QCOMPARE(uzfile::verify(uzPath, file).outcome, uzfile::Proof::Matches);
    } else {
        QCOMPARE(QFileInfo::exists(uzPath), !before.isEmpty());
        QCOMPARE(contentOf(uzPath), earlier);
    }
}

void TestWorker::abandonAll_data()
{
    QTest::addColumn<QString>("stage"); // where the worker is: "not opened", "half written", "judged"
    QTest::addColumn<bool>("earlierUz"); // a good .uz from an earlier run lies there
    QTest::addColumn<QString>("after");  // "as before", "gone", "good"

    QTest::newRow("a compressor half-way through a .uz: the .uz goes") << "half written" << false << "gone";
    QTest::newRow("a compressor half-way through overwriting a good .uz: it goes") << "half written" << true << "gone";
    QTest::newRow("a compressor that hasn't opened a good .uz: it stays") << "not opened" << true << "as before";
    QTest::newRow("a .uz judged good, its completion waiting: it stays") << "judged" << false << "good";
}

// A program told to stop a second time leaves without waiting for its
// workers, but not before their compressors have ended and what they left
// half done is gone: their home folders, each .uz being written.
void TestWorker::abandonAll()
{
#ifdef Q_OS_WIN
    QSKIP("a compressor that says where its home is: a shell script");
#else
    QFETCH(QString, stage);
    QFETCH(bool, earlierUz);
    QFETCH(QString, after);
    StandinGame game;
    // The stand-in, saying what it runs as and where its home is.
    game.removeCompressor();
    QVERIFY(testsupport::writeFile(game.compressor(), "#!/bin/sh\necho \"$HOME\" > \"$2.home\"\necho $$ > \"$2.pid\"\nexec \""
                                                          + QFile::encodeName(StandinGame::standin()) + "\" \"$@\"\n"));
    QVERIFY(QFile::setPermissions(game.compressor(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString name = QStringLiteral("DM-Left.unr");
    const QString mode = stage == QLatin1String("not opened") ? QStringLiteral("hang")
        : stage == QLatin1String("half written")              ? QStringLiteral("partial hang")
                                                              : QString();
    const QString file = game.package(name, mode);
    const QString uzPath = file + QStringLiteral(".uz");
    if (earlierUz)
        QVERIFY(uzfile::writeFile(uzPath, StandinGame::defaultBytes(), name));
    const QByteArray earlier = contentOf(uzPath);
    const qint64 half = uz::encode(StandinGame::defaultBytes(), name).size() / 2;

    int completions = 0;
    auto *worker = games().startThread({file, game.utDir(), {}}, [&](TCompressThread *) { ++completions; });
    QFile pidFile(file + QStringLiteral(".pid"));
    QVERIFY(waitUntil([&] { return pidFile.size() > 0; }));
    QFile homeFile(file + QStringLiteral(".home"));
    QVERIFY(homeFile.open(QIODevice::ReadOnly));
    const QString home = QString::fromLocal8Bit(homeFile.readAll().trimmed());
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 compressor = pidFile.readAll().trimmed().toLongLong();
    if (stage == QLatin1String("half written")) {
        QVERIFY(waitUntil([&] { return QFileInfo(uzPath).size() == half; }));
        QVERIFY(QFileInfo(home).isDir());
    } else if (stage == QLatin1String("judged")) {
        // No events meanwhile: the completion waits, unhandled.
        QElapsedTimer t;
        t.start();
        while (!worker->completionWaiting() && t.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(worker->completionWaiting());
    }

    games().abandonAll();
    // Done when it returns, whatever the worker's thread does next.
    QVERIFY(processEnded(compressor));
    QVERIFY2(!QFileInfo::exists(home), qPrintable(home));
    if (after == QLatin1String("gone"))
        QVERIFY(!QFileInfo::exists(uzPath));
    else if (after == QLatin1String("good"))
        QCOMPARE(uzfile::verify(uzPath, file).outcome, uzfile::Proof::Matches);
    else
        QCOMPARE(contentOf(uzPath), earlier);

    QVERIFY(waitUntil([&] { return completions == 1; }));
    QCOMPARE(int(worker->outcome().kind), int(stage == QLatin1String("judged") ? CompressionOutcome::Kind::Compressed
                                                                               : CompressionOutcome::Kind::Cancelled));
    games().release(worker);
    // The worker touched nothing after it was abandoned.
    QCOMPARE(QFileInfo::exists(uzPath), after != QLatin1String("gone"));
#endif
}

void TestWorker::releasedWorkerLeavesCompressorAlone_data()
{
    QTest::addColumn<bool>("endFirst");
    QTest::newRow("given up while the compressor runs") << false;
    QTest::newRow("given up while its completion waits") << true;
}

void TestWorker::releasedWorkerLeavesCompressorAlone()
{
    QFETCH(bool, endFirst);
    StandinGame game;
    const QString file = game.package(QStringLiteral("DM-Left.unr"),
                                      endFirst ? QString() : QStringLiteral("sleep=300"));
    int completions = 0;
    auto *worker = games().startThread({file, game.utDir(), {}}, [&](TCompressThread *) { ++completions; });
    if (endFirst) {
        // Let the compressor end and the completion be posted, unhandled:
        // no events are processed meanwhile.
        QElapsedTimer t;
        t.start();
        while (!worker->completionWaiting() && t.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(worker->completionWaiting());
    }
    games().release(worker);
    QVERIFY(waitUntil([] { return TCompressThread::releasedStillRunning() == 0; }));
    // The compressor was neither stopped nor waited for, and nothing was reported.
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".uz")));
    QCOMPARE(completions, 0);
}

void TestWorker::cancelsAroundTheEndNeverHitABystander()
{
#ifdef Q_OS_WIN
    // Wine leaves the console host of a process ended by a cancel behind
    // now and then, holding the test's output open, so ctest waits for ever.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        QSKIP("Wine keeps console hosts of ended processes alive; runs on Windows itself");
#endif
    StandinGame game;
    // Another process that runs the whole time; a cancel that went astray
    // (a number reused, a group, everything) would end it.
    const QString bystanderFile = game.package(QStringLiteral("DM-Bystander.unr"), QStringLiteral("hang"));
    platform::ChildProcess bystander;
    int bystanderCode = 0;
    std::thread bystanderThread([&] {
        bystanderCode = bystander.executeAndWait(game.compressor(),
                                                 {QStringLiteral("compress"), bystanderFile});
    });
    QVERIFY(waitUntil([&] { return bystander.running(); }));

    const QString file = game.package(QStringLiteral("DM-Brief.unr"), QStringLiteral("exit=0"));
#if defined(Q_OS_WIN)
    const int rounds = 150; // process starts are slow under Wine
#else
    const int rounds = 400;
#endif
    // How long one compression takes here, to spread the cancels over the
    // whole life of a child: before it exists, while it runs, while it ends, after.
    qint64 lifeUs = 0;
    for (int i = 0; i < 3; ++i) {
        bool done = false;
        QElapsedTimer t;
        t.start();
        auto *worker = games().startThread({file, game.utDir(), {}}, [&](TCompressThread *) { done = true; });
        QVERIFY(waitUntil([&] { return done; }));
        lifeUs = std::max(lifeUs, t.nsecsElapsed() / 1000);
        games().release(worker);
    }
    std::mt19937 random(20240611);
    int cancelled = 0, ended = 0;
    for (int i = 0; i < rounds; ++i) {
        int code = -2;
        bool done = false;
        auto *worker = games().startThread({file, game.utDir(), {}}, [&](TCompressThread *w) {
            code = w->exitCode();
            done = true;
        });
        const auto pause = std::chrono::microseconds(random() % (2 * lifeUs + 1));
        const bool spin = random() % 2;
        if (spin) {
            const auto until = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < until && !worker->compressorRunning())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        } else {
            std::this_thread::sleep_for(pause);
        }
        worker->cancel();
        worker->cancel();
        QVERIFY(waitUntil([&] { return done; }, 60000));
        // 1: ended by the cancel; -1: the cancel kept it from starting.
        QVERIFY2(code == 0 || code == 1 || code == -1, qPrintable(QString::number(code)));
        (code == 0 ? ended : cancelled)++;
        games().release(worker);
        QVERIFY(bystander.running());
    }
    qInfo("%d cancelled, %d ended by themselves (a compression takes %lld us)", cancelled, ended,
          lifeUs);
    QVERIFY(bystander.running());
    bystander.terminate();
    bystanderThread.join();
    QCOMPARE(bystanderCode, 1);
}

// Compressors running at once never share the folder where the game's keeps
// its settings; what they leave there goes with them.
void TestWorker::eachCompressorHasAHomeOfItsOwn()
{
#ifdef Q_OS_WIN
    QSKIP("the game's Windows compressor keeps its settings in the game's folder");
#else
    StandinGame game;
    const QStringList files{game.package(QStringLiteral("DM-HomeA.unr"), QStringLiteral("home")),
                            game.package(QStringLiteral("DM-HomeB.unr"), QStringLiteral("home"))};
    int completions = 0;
    std::vector<TCompressThread *> workers;
    for (const QString &file : files)
        workers.push_back(games().startThread({file, game.utDir(), {}}, [&](TCompressThread *) { ++completions; }));
    QVERIFY(waitUntil([&] { return completions == 2; }, 60000));
    QStringList homes;
    for (TCompressThread *worker : workers) {
        QCOMPARE(int(worker->outcome().kind), int(CompressionOutcome::Kind::Compressed));
        games().release(worker);
    }
    for (const QString &file : files) {
        QFile f(file + QStringLiteral(".home"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        homes << QString::fromUtf8(f.readAll());
        QVERIFY2(!homes.last().isEmpty() && homes.last() != qEnvironmentVariable("HOME"), qPrintable(homes.last()));
        QVERIFY2(!QFileInfo::exists(homes.last()), qPrintable(homes.last()));
    }
    QVERIFY(homes[0] != homes[1]);
#endif
}

void TestWorker::skipAndRedirect_data()
{
    QTest::addColumn<QString>("uz"); // beside the package before: "", "match", "stale", "corrupt"
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<bool>("compressorStarts");

    QTest::newRow("skipping, a matching .uz") << "match" << true << false << false;
    QTest::newRow("skipping, a stale .uz") << "stale" << true << false << true;
    QTest::newRow("skipping, a corrupt .uz") << "corrupt" << true << false << true;
    QTest::newRow("skipping, no .uz") << "" << true << false << true;
    QTest::newRow("not skipping, a matching .uz") << "match" << false << false << true;
    QTest::newRow("skipping, a matching .uz, copied to the redirect folder") << "match" << true << true << false;
    QTest::newRow("compressed and copied to the redirect folder") << "stale" << true << true << true;
}

// The stand-in leaves a stamp when it runs: a skipped package has none, and
// whatever ran, the .uz beside the package (and its copy) decodes to it.
void TestWorker::skipAndRedirect()
{
    QFETCH(QString, uz);
    QFETCH(bool, skip);
    QFETCH(bool, redirect);
    QFETCH(bool, compressorStarts);

    StandinGame game;
    const QString file = game.package(QStringLiteral("DM-Skip.unr"), QStringLiteral("stamp"));
    const QString uzPath = file + QStringLiteral(".uz");
    if (uz == QLatin1String("match"))
        QVERIFY(uzfile::writeFile(uzPath, StandinGame::defaultBytes(), QStringLiteral("DM-Skip.unr")));
    else if (uz == QLatin1String("stale"))
        QVERIFY(uzfile::writeFile(uzPath, "an older map", QStringLiteral("DM-Skip.unr")));
    else if (uz == QLatin1String("corrupt"))
        QVERIFY(testsupport::writeFile(uzPath, "not a .uz"));

    CompressionOptions options;
    options.skipUpToDate = skip;
    if (redirect) {
        options.redirectDir = game.dir.filePath(QStringLiteral("redirect"));
        QVERIFY(QDir().mkpath(options.redirectDir));
    }
    int completions = 0;
    auto *worker = games().startThread({file, game.utDir(), options}, [&](TCompressThread *) { ++completions; });
    QVERIFY(waitUntil([&] { return completions == 1; }, 60000));
    const CompressionOutcome outcome = worker->outcome();
    games().release(worker);

    QCOMPARE(QFileInfo::exists(file + QStringLiteral(".stamp")), compressorStarts);
    QCOMPARE(int(outcome.kind), int(compressorStarts ? CompressionOutcome::Kind::Compressed
                                                     : CompressionOutcome::Kind::UpToDate));
    QCOMPARE(uzfile::verify(uzPath, file).outcome, uzfile::Proof::Matches);
    QVERIFY(!outcome.notCopied);
    QCOMPARE(outcome.copied, redirect);
    if (redirect) {
        const QString copy = options.redirectDir + QStringLiteral("/DM-Skip.unr.uz");
        QCOMPARE(uzfile::verify(copy, file).outcome, uzfile::Proof::Matches);
        QCOMPARE(QDir(options.redirectDir).entryList(QDir::Files | QDir::Hidden), QStringList{"DM-Skip.unr.uz"});
    }
}

void TestWorker::packageHeldByAnotherRun_data()
{
    QTest::addColumn<QString>("uz"); // beside the package: "", "match", "cut short" (the other run's
                                     // compressor is writing it)
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("redirect");

    QTest::newRow("a good .uz, skipping up-to-date files") << "match" << true << false;
    QTest::newRow("a good .uz, compressing everything") << "match" << false << false;
    QTest::newRow("a .uz the other run is writing, skipping") << "cut short" << true << false;
    QTest::newRow("a .uz the other run is writing, compressing everything") << "cut short" << false << false;
    QTest::newRow("no .uz yet, a redirect folder") << "" << true << true;
    QTest::newRow("a good .uz, a redirect folder") << "match" << true << true;
}

// Two runs on one folder at once (two cron jobs, the window and
// gromble-cli): a package the other run holds is left alone, whatever lies
// beside it. Its .uz may be half written by the other run's compressor: this
// run neither calls it corrupt and deletes it nor starts a compressor of its
// own. Once the other run lets go, the package is done as ever.
void TestWorker::packageHeldByAnotherRun()
{
    QFETCH(QString, uz);
    QFETCH(bool, skip);
    QFETCH(bool, redirect);

    StandinGame game;
    const QString name = QStringLiteral("DM-Held.unr");
    const QString file = game.package(name, QStringLiteral("stamp"));
    const QString uzPath = file + QStringLiteral(".uz");
    const QByteArray encoded = uz::encode(StandinGame::defaultBytes(), name);
    if (uz == QLatin1String("match"))
        QVERIFY(testsupport::writeFile(uzPath, encoded));
    else if (uz == QLatin1String("cut short"))
        QVERIFY(testsupport::writeFile(uzPath, encoded.left(encoded.size() / 2)));
    const auto uzBytes = [&] {
        QFile f(uzPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    const QByteArray before = uzBytes();
    CompressionOptions options;
    options.skipUpToDate = skip;
    if (redirect) {
        options.redirectDir = game.dir.filePath(QStringLiteral("redirect"));
        QVERIFY(QDir().mkpath(options.redirectDir));
    }
    const auto runOnce = [&] {
        int completions = 0;
        auto *worker = games().startThread({file, game.utDir(), options}, [&](TCompressThread *) { ++completions; });
        const bool ended = waitUntil([&] { return completions == 1; }, 60000);
        const CompressionOutcome outcome = worker->outcome();
        const int exitCode = worker->exitCode();
        games().release(worker);
        return std::make_tuple(ended, outcome, exitCode);
    };

    {
        const platform::PackageLock otherRun(file);
        QCOMPARE(int(otherRun.state()), int(platform::PackageLock::State::Held));
        const auto [ended, outcome, exitCode] = runOnce();
        QVERIFY(ended);
        QCOMPARE(int(outcome.kind), int(CompressionOutcome::Kind::Busy));
        QCOMPARE(outcome.note, QStringLiteral("busy in another run"));
        QCOMPARE(exitCode, -1);
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".stamp")));
        QCOMPARE(uzBytes(), before);
        if (redirect)
            QCOMPARE(QDir(options.redirectDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    const auto [ended, outcome, exitCode] = runOnce();
    QVERIFY(ended);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.note));
    QCOMPARE(uzfile::verify(uzPath, file).outcome, uzfile::Proof::Matches);
}

// The lock is held from before the first look at the package to the end of
// its worker's work, and by nothing else: a compressor started meanwhile for
// another package doesn't keep it (it would make the package busy for every
// other run until that compressor ends).
void TestWorker::lockLastsTheWorkAndNoLonger()
{
    StandinGame game;
    const QString first = game.package(QStringLiteral("DM-First.unr"), QStringLiteral("waitfor"));
    const QString second = game.package(QStringLiteral("DM-Second.unr"), QStringLiteral("waitfor"));
    const auto lockState = [](const QString &file) { return int(platform::PackageLock(file).state()); };
    const int held = int(platform::PackageLock::State::Held);
    const int busy = int(platform::PackageLock::State::Busy);

    int firstDone = 0, secondDone = 0;
    auto *a = games().startThread({first, game.utDir(), {}}, [&](TCompressThread *) { ++firstDone; });
    QVERIFY(waitUntil([&] { return a->compressorRunning(); }));
    QCOMPARE(lockState(first), busy);
    // The second package's compressor starts while the first is locked.
    auto *b = games().startThread({second, game.utDir(), {}}, [&](TCompressThread *) { ++secondDone; });
    QVERIFY(waitUntil([&] { return b->compressorRunning(); }));
    QCOMPARE(lockState(second), busy);

    StandinGame::go(first);
    QVERIFY(waitUntil([&] { return firstDone == 1; }, 60000));
    QCOMPARE(int(a->outcome().kind), int(CompressionOutcome::Kind::Compressed));
    QVERIFY(b->compressorRunning());
    QCOMPARE(lockState(first), held);
    QCOMPARE(lockState(second), busy);

    StandinGame::go(second);
    QVERIFY(waitUntil([&] { return secondDone == 1; }, 60000));
    QCOMPARE(lockState(second), held);
    games().release(a);
    games().release(b);
}

void TestWorker::noFileWhereAFileShouldBe_data()
{
    QTest::addColumn<QString>("where"); // "package", ".uz", "copy" (in the redirect folder)
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("note");

    const QString uzNote = QStringLiteral("DM-Odd.unr.uz is %1, not a file");
    const QString copyNote = QStringLiteral("DM-Odd.unr.uz in the redirect folder is %1, not a file");
    QTest::newRow("the package is a FIFO, skipping") << "package" << "FIFO" << true
                                                     << "the package is a FIFO, not a file";
    QTest::newRow("the package is a FIFO") << "package" << "FIFO" << false << "the package is a FIFO, not a file";
    QTest::newRow("the package is a link to a FIFO")
        << "package" << "link to a FIFO" << true << "the package is a FIFO, not a file";
    QTest::newRow("the package is a socket") << "package" << "socket" << true
                                             << "the package is a socket, not a file";
    QTest::newRow("the package is a device") << "package" << "device" << true
                                             << "the package is a device, not a file";
    QTest::newRow("the package is a folder") << "package" << "folder" << true
                                             << "the package is a folder, not a file";
    QTest::newRow("the .uz is a FIFO, skipping") << ".uz" << "FIFO" << true << uzNote.arg("a FIFO");
    QTest::newRow("the .uz is a FIFO") << ".uz" << "FIFO" << false << uzNote.arg("a FIFO");
    QTest::newRow("the .uz is a link to a FIFO") << ".uz" << "link to a FIFO" << false << uzNote.arg("a FIFO");
    QTest::newRow("the .uz is a socket") << ".uz" << "socket" << true << uzNote.arg("a socket");
    QTest::newRow("the .uz is a device") << ".uz" << "device" << false << uzNote.arg("a device");
    QTest::newRow("the .uz is a folder") << ".uz" << "folder" << true << uzNote.arg("a folder");
    QTest::newRow("the copy is a FIFO") << "copy" << "FIFO" << true << copyNote.arg("a FIFO");
    QTest::newRow("the copy is a device") << "copy" << "device" << false << copyNote.arg("a device");
}

// Something that is no file where the package, its .uz or its copy should
// be: reading a FIFO waits for a writer, and a compressor writing into a
// device or a FIFO writes elsewhere or waits for ever. The package fails at
// once, saying what stands there; nothing is started, read or deleted.
void TestWorker::noFileWhereAFileShouldBe()
{
    QFETCH(QString, where);
    QFETCH(QString, kind);
    QFETCH(bool, skip);
    QFETCH(QString, note);

    StandinGame game;
    const QString file = game.package(QStringLiteral("DM-Odd.unr"), QStringLiteral("stamp"));
    CompressionOptions options;
    options.skipUpToDate = skip;
    if (where == QLatin1String("copy")) {
        options.redirectDir = game.dir.filePath(QStringLiteral("redirect"));
        QVERIFY(QDir().mkpath(options.redirectDir));
    }
    const QString target = where == QLatin1String("package") ? file
        : where == QLatin1String(".uz")                       ? file + QStringLiteral(".uz")
                                                              : options.redirectDir + QStringLiteral("/DM-Odd.unr.uz");
    if (where == QLatin1String("package"))
        QVERIFY(QFile::remove(file));
    if (const QString why = nonregular::make(kind, target); !why.isEmpty())
        QSKIP(qPrintable(why));
    nonregular::FifoRescue rescue(target, std::chrono::seconds(20));

    int completions = 0;
    auto *worker = games().startThread({file, game.utDir(), options}, [&](TCompressThread *) { ++completions; });
    QVERIFY(waitUntil([&] { return completions == 1; }, 60000));
    const CompressionOutcome outcome = worker->outcome();
    games().release(worker);

    QVERIFY2(!rescue.rescued(), "waited on the FIFO");
    QCOMPARE(int(outcome.kind), int(CompressionOutcome::Kind::Failed));
    QCOMPARE(outcome.note, note);
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".stamp")));
    QVERIFY(nonregular::stillThere(kind, target));
}

void TestWorker::fifoSwappedInWhileCompressing_data()
{
    QTest::addColumn<QString>("swapped"); // "package" or ".uz"
    QTest::newRow("the package") << "package";
    QTest::newRow("the .uz") << ".uz";
}

// A FIFO put in place of the package or the .uz after the worker looked:
// the cancel's look at what the compressor left opens neither, ends at once
// and leaves the FIFO where it is.
void TestWorker::fifoSwappedInWhileCompressing()
{
    QFETCH(QString, swapped);
    StandinGame game;
    // Known before a compressor that hangs is started, which a skip would
    // leave running.
    const QString probe = game.dir.filePath(QStringLiteral("probe"));
    if (const QString why = nonregular::make(QStringLiteral("FIFO"), probe); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString file = game.package(QStringLiteral("DM-Swap.unr"), QStringLiteral("partial hang"));
    const QString uzPath = file + QStringLiteral(".uz");
    const QString target = swapped == QLatin1String("package") ? file : uzPath;
    Run run;
    run.start(file, game.utDir());
    QVERIFY(waitUntil([&] { return QFileInfo(uzPath).size() > 0; }));
    QVERIFY(QFile::remove(target));
    QVERIFY(QFile::rename(probe, target));
    nonregular::FifoRescue rescue(target, std::chrono::seconds(20));
    run.worker->cancel();
    QVERIFY(run.waitForCompletion());
    QVERIFY2(!rescue.rescued(), "waited on the FIFO");
    QCOMPARE(int(run.worker->outcome().kind), int(CompressionOutcome::Kind::Cancelled));
    QVERIFY(nonregular::stillThere(QStringLiteral("FIFO"), target));
}

void TestWorker::sizeBeforeIsTheSizeCompressed_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<int>("kind");

    QTest::newRow("compressed") << "" << false << int(CompressionOutcome::Kind::Compressed);
    QTest::newRow("up to date") << "" << true << int(CompressionOutcome::Kind::UpToDate);
    QTest::newRow("a corrupt .uz") << "corrupt" << false << int(CompressionOutcome::Kind::Failed);
}

// The package changed after it was listed: the outcome carries the size of
// the package as it was compressed or found up to date, for the size
// before, the ratio and the totals.
void TestWorker::sizeBeforeIsTheSizeCompressed()
{
    QFETCH(QString, mode);
    QFETCH(bool, skip);
    QFETCH(int, kind);

    StandinGame game;
    const QByteArray now("8 bytes.");
    const QString file = game.package(QStringLiteral("DM-Changed.unr"), mode, now);
    if (skip)
        QVERIFY(uzfile::writeFile(file + QStringLiteral(".uz"), now, QStringLiteral("DM-Changed.unr")));
    CompressionOptions options;
    options.skipUpToDate = skip;
    int completions = 0;
    auto *worker = games().startThread({file, game.utDir(), options}, [&](TCompressThread *) { ++completions; });
    QVERIFY(waitUntil([&] { return completions == 1; }, 60000));
    const CompressionOutcome outcome = worker->outcome();
    games().release(worker);

    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.packageSize, qint64(now.size()));
    QCOMPARE(outcome.sizeBefore(67362), qint64(now.size()));
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
