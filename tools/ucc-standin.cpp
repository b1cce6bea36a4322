// A stand-in for the game's compressor, so that Gromble can be built, tested
// and shown without the game: "ucc-standin compress <file> [newformat]"
// writes <file>.uz beside the file and exits with 0. The file is in the
// game's .uz format, written by Gromble's own codec (uz/), which this tool
// compiles in.
//
// How it behaves can be changed without changing its command line (for
// tests, benchmarks and demos), by a control file named <file>.standin beside
// the input or else by the environment variable GROMBLE_STANDIN. Either holds
// words separated by blanks:
//   sleep=MS   wait MS milliseconds first
//   waitfor    then wait until a file <file>.go exists
//   exit=N     write nothing and exit with N
//   hang       wait until killed (giving up after ten minutes, so that a
//              failed test leaves nothing behind for long)
//   nooutput   write nothing and exit with 0
//   partial    write half of the output and exit with 2 (or, with hang,
//              wait until killed)
//   crash      write the whole output, then die as the real one sometimes
//              does: of SIGSEGV on POSIX, with an access violation's exit
//              code on Windows
//   corrupt    write the whole output with one byte of it changed, and exit
//              with 0
//   abort      end by abort() (a signal on POSIX) before writing anything
//   stamp      write the steady clock's time in nanoseconds into
//              <file>.stamp just before exiting (for measuring latency)
//   home       write the home folder it was given (HOME) into <file>.home,
//              after writing a file of its own there, as the game's does
#include "uz/parallel.h"
#include "uz/uzcodec.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

const char Usage[] =
    "ucc-standin: a stand-in for the game's package compressor, for building,\n"
    "testing and showing Gromble without the game.\n"
    "\n"
    "Usage: ucc-standin compress <file> [newformat]\n"
    "\n"
    "Writes <file>.uz beside <file> in the game's .uz format (signature 1234,\n"
    "or 5678 with newformat), as the game's compressor does, and exits with 0.\n"
    "It is not the game's compressor: Gromble's own codec does the work.\n"
    "Exits with 2 on wrong arguments and with 4 when <file> can't be read or\n"
    "<file>.uz can't be written.\n"
    "\n"
    "Test modes, read from <file>.standin or else from GROMBLE_STANDIN:\n"
    "  sleep=MS  waitfor  exit=N  hang  nooutput  partial  crash  corrupt  abort  stamp  home\n";

QStringList arguments(int argc, char **argv)
{
    QStringList out;
#ifdef _WIN32
    // The wide command line, split by the system's own rules.
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i)
        out.append(QString::fromWCharArray(wide[i]));
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        out.append(QFile::decodeName(argv[i]));
#endif
    return out;
}

QStringList modeWords(const QString &file)
{
    QFile control(file + QStringLiteral(".standin"));
    QString text;
    if (control.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(control.readAll());
    else
        text = qEnvironmentVariable("GROMBLE_STANDIN");
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

int fail(const QString &message, int code)
{
    std::fprintf(stderr, "ucc-standin: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Dies the way the real compressor sometimes does after writing its file.
[[noreturn]] void crash()
{
    std::puts("Signal: SIGSEGV [segmentation fault]\nAborting.");
    std::fflush(stdout);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 0xC0000005); // STATUS_ACCESS_VIOLATION
#else
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#endif
    std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    // One process per file, as the game's compressor: it keeps to one
    // thread, so that runs and benchmarks of several at once share the
    // cores as they would with the game's.
    uz::parallel::setHelpersAllowed(false);
    const QStringList args = arguments(argc, argv);
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")
                             || args[0] == QLatin1String("/?"))) {
        std::fputs(Usage, stdout);
        return 0;
    }
    const bool newFormat = args.size() == 3 && args[2].compare(QLatin1String("newformat"), Qt::CaseInsensitive) == 0;
    if ((args.size() != 2 && !newFormat)
        || args[0].compare(QLatin1String("compress"), Qt::CaseInsensitive) != 0) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString file = args[1];

    bool home = false, stamp = false, waitFor = false, hang = false, noOutput = false, partial = false, abortNow = false,
         crashAfter = false, corrupt = false;
    int exitCode = -1;
    int sleepMs = 0;
    for (const QString &word : modeWords(file)) {
        if (word.startsWith(QLatin1String("sleep=")))
            sleepMs = word.mid(6).toInt();
        else if (word.startsWith(QLatin1String("exit=")))
            exitCode = word.mid(5).toInt();
        else if (word == QLatin1String("stamp"))
            stamp = true;
        else if (word == QLatin1String("home"))
            home = true;
        else if (word == QLatin1String("waitfor"))
            waitFor = true;
        else if (word == QLatin1String("hang"))
            hang = true;
        else if (word == QLatin1String("nooutput"))
            noOutput = true;
        else if (word == QLatin1String("partial"))
            partial = true;
        else if (word == QLatin1String("abort"))
            abortNow = true;
        else if (word == QLatin1String("crash"))
            crashAfter = true;
        else if (word == QLatin1String("corrupt"))
            corrupt = true;
    }
    if (sleepMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    while (waitFor && !QFile::exists(file + QStringLiteral(".go")))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto hangUntilKilled = [] {
        std::this_thread::sleep_for(std::chrono::minutes(10));
        std::exit(fail(QStringLiteral("nobody ended me"), 1));
    };
    if (hang && !partial)
        hangUntilKilled();
    if (abortNow)
        std::abort();
    if (exitCode >= 0)
        return exitCode;
    if (noOutput)
        return 0;

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(file), 4);
    QByteArray packed = uz::encode(in.readAll(), uz::storedNameOf(QFileInfo(file).fileName()),
                                         newFormat ? uz::Signature::S5678 : uz::Signature::S1234);
    in.close();
    if (packed.isEmpty())
        return fail(QStringLiteral("%1 is too large").arg(file), 4);
    if (corrupt)
        packed[packed.size() * 3 / 4] = char(packed[packed.size() * 3 / 4] ^ 0x5A);

    QFile out(file + QStringLiteral(".uz"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(out.fileName()), 4);
    if (partial) {
        out.write(packed.left(packed.size() / 2));
        out.close();
        if (hang)
            hangUntilKilled();
        return fail(QStringLiteral("stopped halfway through %1").arg(file), 2);
    }
    if (out.write(packed) != packed.size() || !out.flush())
        return fail(QStringLiteral("cannot write %1").arg(out.fileName()), 4);
    out.close();
    std::printf("Compressed %s\n", QFile::encodeName(file).constData());
    if (stamp) {
        QFile f(file + QStringLiteral(".stamp"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch()).count())));
    }
    if (home) {
        const QString dir = qEnvironmentVariable("HOME");
        QFile own(dir + QStringLiteral("/standin.ini"));
        QFile f(file + QStringLiteral(".home"));
        if (!own.open(QIODevice::WriteOnly) || !f.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write into the home folder %1").arg(dir), 4);
        f.write(dir.toUtf8());
    }
    if (crashAfter)
        crash();
    return 0;
}
