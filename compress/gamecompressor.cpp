#include "compress/gamecompressor.h"

#include "compress/verification.h"
#include "gamedir/gamedir.h"
#include "platform/fileaccess.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>

CompressionOutcome GameCompressor::compress(const CompressionJob &job, const CompressionStops &stops)
{
    const QString uzPath = verification::uzPathOf(job.file);
    CompressorEnd end;
    const gamedir::Compressor compressor = gamedir::findCompressor(job.utDir);
    if (!compressor.found()) {
        end.started = false;
        end.startError = compressor.reason;
        end.exitCode = -1;
    } else {
#ifndef Q_OS_WIN
        // The game's Linux compressor rewrites its settings under ~/.utpg as it
        // starts and ends; several at once in one home read each other's
        // half-written files and fail ("Commandlet compress not found") or
        // crash. Each native one gets a home of its own, gone afterwards (one
        // run through Wine keeps the user's: Wine's own setup lives there).
        std::optional<QTemporaryDir> home;
        if (compressor.leadingArguments.isEmpty()) {
            home.emplace(QDir::temp().filePath(QStringLiteral("gromble-ucc-XXXXXX")));
            if (home->isValid())
                m_process.setEnvironmentVariable(QStringLiteral("HOME"), home->path());
        }
#endif
        // What a cancel may delete is what the compressor changed from here on.
        end.uzBefore = platform::stampFile(uzPath);
        {
            // Registered when the cancel came already, it runs at once: the
            // process is then never started.
            const std::stop_callback endProcess(stops.cancel, [this] { m_process.terminate(); });
            end.exitCode = m_process.executeAndWait(compressor.program,
                                                    compressor.compressArguments(job.file, job.options.signature), 0);
        }
        end.startError = m_process.startError();
        end.started = end.startError.isEmpty();
        end.cancelled = m_process.wasTerminated();
        end.crashed = m_process.crashed();
        if (stops.abandon.stop_requested()) {
            // No time to judge it: the program is leaving.
            verification::removeIfChanged(job.file, end.uzBefore);
            CompressionOutcome outcome = verification::cancelled();
            outcome.exitCode = end.exitCode;
            return outcome;
        }
    }
    CompressionOutcome outcome = job.options.verify ? verification::judge(job.file, end)
                                                    : verification::judgeByExitCode(job.file, end);
    outcome.exitCode = end.exitCode;
    return outcome;
}
