// gromble-cli: the compression run for servers and scripts, without a window.
#include "cli/options.h"
#include "cli/report.h"
#include "cli/stoprequests.h"
#include "compress/compressionrun.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "compress/verification.h"
#include "decompress/decompressionrun.h"
#include "platform/filename.h"
#include "platform/interrupt.h"
#include "platform/registry.h"
#include "settings/settings.h"
#include "text/readable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// One of the program's outputs. A write that fails (a pipe whose reader has
// gone, a terminal that was closed) ends this output only: nothing more is
// written to it, and the run goes on.
class Output
{
public:
    // Unbuffered: each text is written whole at once, and nothing a failed
    // write left behind waits to be written again when the program ends.
    explicit Output(FILE *stream) : m_stream(stream) { std::setvbuf(stream, nullptr, _IONBF, 0); }

    void write(const QString &text)
    {
        if (m_closed)
            return;
        const QByteArray bytes = text.toLocal8Bit();
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream) != size_t(bytes.size()))
            m_closed = true;
    }

private:
    FILE *m_stream;
    bool m_closed = false;
};

Output &out()
{
    static Output output(stdout);
    return output;
}

Output &err()
{
    static Output output(stderr);
    return output;
}

void error(const QString &text)
{
    err().write(cli::ProgramName + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

bool isTerminal(FILE *stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(fileno(stream)) != 0;
#endif
}

// The columns of the terminal stdout writes to; 0 when not known.
int terminalWidth()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 0;
#else
    winsize size{};
    if (::ioctl(fileno(stdout), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
#endif
}

// The words after the program's name. On POSIX they are bytes, decoded as
// file names are, so that a name that is no text is refused, not mistaken.
QStringList commandWords(int argc, char *argv[])
{
#ifdef _WIN32
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments().mid(1);
#else
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(platform::decodeFileName(QByteArray(argv[i])));
    return words;
#endif
}

// Writes a line per finished file and, on a terminal, a progress bar below
// them, redrawn in place.
class Console : public QObject
{
public:
    // Fills in what is at work as the bar is drawn.
    using Activity = std::function<void(cli::Progress &progress)>;

    Console(int total, qint64 bytesTotal) : m_terminal(isTerminal(stdout))
    {
        m_progress.total = total;
        m_progress.bytesTotal = bytesTotal;
    }

    void setActivity(Activity activity) { m_activity = std::move(activity); }

    // The run has started.
    void begin()
    {
        m_clock.start();
        if (m_terminal) {
            // The running files and the time left change while nothing ends.
            connect(&m_tick, &QTimer::timeout, this, [this] { drawBar(); });
            m_tick.start(250);
            drawBar();
        }
    }

    // `listed`: the size the file had when it was listed; the outcome's own,
    // when it has one, is what was compressed.
    void fileFinished(const QString &file, qint64 listed, const CompressionOutcome &outcome)
    {
        const qint64 before = outcome.sizeBefore(listed);
        m_progress.bytesTotal += before - listed;
        fileDone(cli::fileLine(file, listed, outcome), before,
                 outcome.kind == CompressionOutcome::Kind::Failed ? cli::failureMessage(file, outcome) : QString());
    }

    // A file's line, `bytes` of the total done with it; a `failure` is an
    // error too, for whoever reads stderr alone.
    void fileDone(const QString &line, qint64 bytes, const QString &failure = {})
    {
        ++m_progress.done;
        m_progress.bytesDone += bytes;
        clearBar();
        out().write(line + QLatin1Char('\n'));
        if (!failure.isEmpty())
            error(failure);
        drawBar();
    }

    void notStarted(const QString &line)
    {
        clearBar();
        out().write(line + QLatin1Char('\n'));
    }

    void message(const QString &text)
    {
        clearBar();
        error(text);
        drawBar();
    }

    qint64 elapsedMs() const { return m_clock.elapsed(); }

    void finish(const QString &summary)
    {
        m_tick.stop();
        clearBar();
        m_terminal = false;
        out().write(summary + QLatin1Char('\n'));
    }

private:
    void drawBar()
    {
        if (!m_terminal)
            return;
        m_progress.elapsedMs = m_clock.elapsed();
        // Resized windows count from the next redraw.
        m_progress.width = terminalWidth();
        cli::Progress progress = m_progress;
        if (m_activity)
            m_activity(progress);
        const QString bar = cli::progressLine(progress);
        // Blanks over what is left of a longer bar: no terminal codes needed.
        const QString padding(qMax<qsizetype>(0, m_barLength - bar.size()), QLatin1Char(' '));
        out().write(QLatin1Char('\r') + bar + padding);
        m_barLength = bar.size();
    }

    void clearBar()
    {
        if (!m_terminal || m_barLength == 0)
            return;
        out().write(QLatin1Char('\r') + QString(m_barLength, QLatin1Char(' ')) + QLatin1Char('\r'));
        m_barLength = 0;
    }

    bool m_terminal;
    cli::Progress m_progress;
    Activity m_activity;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qsizetype m_barLength = 0;
};

// Says on stderr what the paths' expansion refused; false when a path named
// no file or folder at all, and nothing is to start.
bool tellExpansion(const cli::Expansion &expansion)
{
    for (const QString &why : expansion.errors)
        error(why);
    if (!expansion.errors.isEmpty())
        return false;
    for (const QString &why : expansion.refused)
        error(why);
    return true;
}

// Says why Ctrl+C will not stop cleanly, if it won't.
void watchInterrupts(const platform::InterruptWatcher &interrupts)
{
    if (!interrupts.isWatching())
        error(QStringLiteral("Ctrl+C will not cancel cleanly: %1").arg(interrupts.errorString()));
}

// gromble-cli --decompress: the .uz files the paths name, one after the
// other, each line as it ends.
int decompressFiles(const cli::Arguments &arguments, const cli::Settings &s, const QString &settingsFile)
{
    const cli::Expansion expansion = cli::expandPaths(arguments.paths, arguments.recursive, cli::isUzName);
    if (!tellExpansion(expansion))
        return 2;
    const bool anyRefused = !expansion.refused.isEmpty();

    decompression::Options options;
    options.force = arguments.force;
    if (!s.outputDir.isEmpty()) {
        if (!QFileInfo(s.outputDir).isDir()) {
            error(QStringLiteral("the folder given with -o does not exist: %1").arg(readable::escaped(s.outputDir)));
            return 2;
        }
        options.target.place = decompression::Target::Place::Folder;
        options.target.folder = s.outputDir;
    } else if (arguments.install) {
        if (s.utDir.isEmpty()) {
            error(QStringLiteral("no game directory to install into: give --game DIR, or set utdir in %1")
                      .arg(readable::escaped(settingsFile)));
            return 2;
        }
        if (!QFileInfo(s.utDir).isDir()) {
            error(QStringLiteral("the game directory does not exist: %1").arg(readable::escaped(s.utDir)));
            return 2;
        }
        options.target.place = decompression::Target::Place::GameFolder;
        options.target.gameDir = s.utDir;
    }
    if (expansion.files.empty()) {
        error(QStringLiteral("no .uz files in the paths given"));
        return anyRefused ? 1 : 0;
    }

    QStringList files;
    QHash<QString, qint64> sizes;
    qint64 bytesTotal = 0;
    for (const cli::Expansion::File &f : expansion.files) {
        files.append(f.path);
        sizes.insert(f.path, f.size);
        bytesTotal += f.size;
    }

    Console console(int(files.size()), bytesTotal);
    DecompressionRun run;
    console.setActivity([&run](cli::Progress &progress) {
        const DecompressionRun::Activity at = run.activity();
        if (at.file.isEmpty())
            return;
        progress.activity = QStringLiteral("decompressing");
        progress.activityFile = QFileInfo(at.file).fileName();
        progress.activityBytes = at.decoded;
    });
    decompression::Summary summary;
    bool interrupted = false;
    QObject::connect(&run, &DecompressionRun::fileFinished, &console, [&](const decompression::Result &result) {
        summary.add(result);
        console.fileDone(cli::decompressionLine(result), sizes.value(result.uzPath),
                         result.kind == decompression::Result::Kind::Failed ? cli::decompressionFailure(result)
                                                                            : QString());
    });
    QObject::connect(&run, &DecompressionRun::finished, &console, [&] {
        for (qsizetype i = qsizetype(run.results().size()); i < files.size(); ++i)
            console.notStarted(cli::notDecompressedLine(files[i]));
        summary.elapsedMs = console.elapsedMs();
        console.finish(decompression::summaryText(summary));
        QCoreApplication::exit(cli::exitStatus(summary, interrupted || anyRefused));
    });

    platform::InterruptWatcher interrupts;
    watchInterrupts(interrupts);
    cli::StopRequests stops;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QObject::connect(&interrupts, &platform::InterruptWatcher::interrupted, &console, [&] {
        interrupted = true;
        // The file at work stops within moments and leaves nothing behind:
        // a second request has nothing to hurry.
        if (stops.take(sinceStart.elapsed()) == cli::StopRequests::Answer::BeginCleanUp) {
            console.message(QStringLiteral("interrupted: cancelling"));
            run.abort();
        }
    });

    run.start(files, options);
    console.begin();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gromble"));

    const cli::ParsedArguments parsed = cli::parseArguments(commandWords(argc, argv));
    if (!parsed.ok()) {
        error(parsed.error);
        err().write(cli::usageHint() + QLatin1Char('\n'));
        return 2;
    }
    const cli::Arguments &arguments = parsed.arguments;
    if (arguments.help) {
        out().write(cli::usageText());
        return 0;
    }
    if (arguments.version) {
        out().write(cli::versionText(QStringLiteral(GROMBLE_VERSION)));
        return 0;
    }

    const QString settingsFile =
        settings::chooseSettingsFile(QCoreApplication::applicationDirPath(), settings::userConfigDir());
    const settings::FileValues ini = settings::readFile(settingsFile);
    if (!ini.problem.isEmpty())
        error(ini.problem);
    const cli::Settings s = cli::resolveSettings(arguments, ini, [] {
        return settings::discoverUtDir(&platform::systemRegistry(), settings::dataHome());
    });
    for (const QString &line : s.unknownValues)
        error(readable::escaped(settingsFile) + QStringLiteral(": ") + line);

    if (arguments.decompress)
        return decompressFiles(arguments, s, settingsFile);

    const cli::Expansion expansion = cli::expandPaths(arguments.paths, arguments.recursive);
    if (!tellExpansion(expansion))
        return 2;
    const bool anyRefused = !expansion.refused.isEmpty();
    if (s.utDir.isEmpty() && !s.builtinCompressor) {
        error(QStringLiteral("no game directory: give --game DIR, or set utdir in %1, or compress with "
                             "--compressor builtin")
                  .arg(readable::escaped(settingsFile)));
        return 2;
    }
    if (!s.redirectDir.isEmpty() && !QFileInfo(s.redirectDir).isDir()) {
        error(QStringLiteral("the redirect folder does not exist: %1").arg(readable::escaped(s.redirectDir)));
        return 2;
    }
    if (expansion.files.empty()) {
        error(QStringLiteral("no package files in the paths given"));
        return anyRefused ? 1 : 0;
    }

    QueueModel queue;
    QHash<QString, qint64> sizes;
    qint64 bytesTotal = 0;
    {
        QueueModel::Update update(queue);
        for (const cli::Expansion::File &f : expansion.files) {
            queue.add(f.path, f.size);
            sizes.insert(f.path, f.size);
            bytesTotal += f.size;
        }
    }
    CompressThreadFactory gameCompressor;
    BuiltinCompressorFactory builtinCompressor;
    WorkerFactory &factory = s.builtinCompressor ? static_cast<WorkerFactory &>(builtinCompressor) : gameCompressor;
    const int threads = s.threads;
    CompressionRun run(queue, factory, [threads] { return threads; });
    CompressionOptions options;
    options.skipUpToDate = s.skipUpToDate;
    options.redirectDir = s.redirectDir;
    options.signature = s.signature;
    options.signatureAsked = s.signatureAsked;
    run.setOptions(options);

    Console console(int(expansion.files.size()), bytesTotal);
    console.setActivity([&run, &queue](cli::Progress &progress) {
        progress.bytesRunning = run.runningBytes();
        const int slot = run.longestRunningSlot();
        if (slot < 0)
            return;
        progress.activity = QStringLiteral("compressing");
        progress.activityFile = runlogic::fileNameOf(run.slotFile(slot));
        const int row = queue.findCaption(run.slotFile(slot));
        progress.activityPercent = row >= 0 ? queue.progress(row) : -1;
    });
    bool interrupted = false;
    QSet<QString> finished;
    QObject::connect(&run, &CompressionRun::fileFinished, &console,
                     [&](const QString &file, const CompressionOutcome &outcome) {
                         finished.insert(file);
                         console.fileFinished(file, sizes.value(file), outcome);
                     });
    QObject::connect(&run, &CompressionRun::runEnded, &console, [&](bool aborted) {
        // An interrupted run leaves rows that never started: named, so that
        // the lines account for every file.
        for (int row = 0; row < queue.rowCount(); ++row) {
            if (!finished.contains(queue.caption(row)))
                console.notStarted(cli::notStartedLine(queue.caption(row), sizes.value(queue.caption(row))));
        }
        console.finish(runlogic::summaryText(run.summary()));
        QCoreApplication::exit(cli::exitStatus(run.summary(), aborted || interrupted || anyRefused));
    });

    platform::InterruptWatcher interrupts;
    watchInterrupts(interrupts);
    cli::StopRequests stops;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QObject::connect(&interrupts, &platform::InterruptWatcher::interrupted, &console, [&] {
        interrupted = true;
        switch (stops.take(sinceStart.elapsed())) {
        case cli::StopRequests::Answer::BeginCleanUp:
            console.message(QStringLiteral("interrupted: cancelling the running compressors "
                                           "(again to leave at once)"));
            run.abortAll();
            return;
        case cli::StopRequests::Answer::SameRequest:
            return;
        case cli::StopRequests::Answer::LeaveNow:
            break;
        }
        // Without waiting for the run's end, but not without cleaning up
        // after its compressors, nor without a line for every file.
        console.message(QStringLiteral("interrupted again: ending the compressors, removing their "
                                       "partial files and leaving"));
        factory.abandonAll();
        QSet<QString> running;
        for (int slot = 0; slot < CompressionRun::SlotCount; ++slot) {
            if (run.isSlotBusy(slot))
                running.insert(run.slotFile(slot));
        }
        runlogic::RunSummary summary = run.summary();
        for (int row = 0; row < queue.rowCount(); ++row) {
            const QString file = queue.caption(row);
            if (finished.contains(file))
                continue;
            if (running.contains(file)) {
                console.fileFinished(file, sizes.value(file), verification::cancelled());
                ++summary.cancelled;
            } else {
                console.notStarted(cli::notStartedLine(file, sizes.value(file)));
            }
        }
        summary.elapsedMs = console.elapsedMs();
        console.finish(runlogic::summaryText(summary));
        std::_Exit(1);
    });

    QString why;
    if (run.start(s.utDir, &why) == CompressionRun::StartResult::CompressorMissing) {
        // The reasons name files, a line each.
        QStringList reasons = why.split(QLatin1Char('\n'));
        for (QString &reason : reasons)
            reason = readable::escaped(reason);
        error(QStringLiteral("cannot find the game's compressor in %1\n%2")
                  .arg(readable::escaped(s.utDir), reasons.join(QLatin1Char('\n'))));
        return 2;
    }
    console.begin();
    // The run gives its workers back as it goes, and the factories wait for
    // the threads of those that are done before the toolkit ends.
    return app.exec();
}
