#include "compress/compressor.h"

#include "compress/verification.h"
#include "platform/packagelock.h"

#include <QFileInfo>

CompressionOutcome compressFile(const CompressionJob &job, Compressor &compressor, const CompressionStops &stops)
{
    const QString &package = job.file;
    const CompressionOptions &options = job.options;
    // A FIFO, a socket, a device or a folder where the package, its .uz or
    // its copy should be: reading it or the compressor writing into it could
    // wait for ever, and a cancel would delete it. Looked at, never opened;
    // looked at again once the lock (which opens the package) is there, in
    // case one took the package's place meanwhile.
    if (auto refused = verification::notAFile(package, options.redirectDir))
        return *refused;
    // Another run (a second window, gromble-cli from cron) works on this
    // package: its compressor may be writing the .uz right now, so this one
    // looks at nothing. Held until the copy to the redirect folder is done.
    const platform::PackageLock packageLock(package);
    if (packageLock.state() == platform::PackageLock::State::Busy)
        return verification::busyInAnotherRun();
    if (auto refused = verification::notAFile(package, options.redirectDir))
        return *refused;
    const QFileInfo info(package);
    if (info.isFile() && info.size() == 0)
        return verification::emptyPackage();
    if (stops.abandon.stop_requested())
        return verification::cancelled();
    QString recompressed;
    if (options.skipUpToDate) {
        if (auto current = verification::upToDate(package, options.redirectDir, options.keptSignature(), stops.cancel,
                                                  &recompressed))
            return *current;
    }
    CompressionOutcome outcome = compressor.compress(job, stops);
    // Why a .uz that decoded to the package was made again.
    if (outcome.kind == CompressionOutcome::Kind::Compressed && !recompressed.isEmpty())
        outcome.note = outcome.note.isEmpty() ? recompressed : recompressed + QLatin1Char('\n') + outcome.note;
    if (stops.abandon.stop_requested())
        return verification::cancelled();
    // Once the .uz is in place a cancel has nothing to stop: its copy is
    // made all the same, unless the program leaves.
    if (outcome.hasUz() && !options.redirectDir.isEmpty())
        verification::copyToRedirect(outcome, package, options.redirectDir, stops.abandon);
    return outcome;
}
