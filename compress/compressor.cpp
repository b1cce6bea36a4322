#include "compress/compressor.h"

#include "compress/verification.h"
#include "files/temporaryfile.h"
#include "platform/packagelock.h"

#include <QFileInfo>

namespace {

void addNote(CompressionOutcome &outcome, const QString &note)
{
    if (!note.isEmpty())
        outcome.note = outcome.note.isEmpty() ? note : outcome.note + QLatin1Char('\n') + note;
}

// Removes what runs that were stopped left in `folder`, unless this run did
// already.
int sweepLeftovers(const CompressionJob &job, const QString &folder)
{
    return job.leftovers ? job.leftovers->sweep(folder) : files::removeLeftovers(folder);
}

// The steps of compressFile() once the package is held.
CompressionOutcome compressHeld(const CompressionJob &job, Compressor &compressor, const CompressionStops &stops)
{
    const QString &package = job.file;
    const CompressionOptions &options = job.options;
    const QFileInfo info(package);
    if (info.isFile() && info.size() == 0)
        return verification::emptyPackage();
    if (stops.abandon.stop_requested())
        return verification::cancelled();
    // A .uz that should be in the redirect folder and didn't fail to get there is.
    const auto noteCopy = [&](CompressionOutcome &outcome) {
        outcome.copied = outcome.hasUz() && !options.redirectDir.isEmpty() && !outcome.notCopied;
    };
    QString recompressed;
    if (options.skipUpToDate) {
        if (auto current = verification::upToDate(package, options.redirectDir, options.keptSignature(), stops.cancel,
                                                  &recompressed)) {
            noteCopy(*current);
            return *current;
        }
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
    noteCopy(outcome);
    return outcome;
}

} // namespace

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
    // The folders this run writes in are rid of what stopped runs left there
    // (a killed run's temporary files are as large as what they were to
    // become), the first time one of its files is there; that file's note
    // says so.
    const QString leftovers = files::leftoversNote(sweepLeftovers(job, QFileInfo(package).absolutePath()));
    QString redirectLeftovers;
    if (!options.redirectDir.isEmpty())
        redirectLeftovers = files::leftoversNote(sweepLeftovers(job, options.redirectDir),
                                                 QStringLiteral(" in the redirect folder"));
    CompressionOutcome outcome = compressHeld(job, compressor, stops);
    addNote(outcome, leftovers);
    addNote(outcome, redirectLeftovers);
    return outcome;
}
