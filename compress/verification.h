#pragma once

#include "compress/outcome.h"

#include <stop_token>
#include <optional>

// The proof of a compression: the .uz beside the package must decode exactly
// to the package, whatever the compressor's exit code says (it may crash
// after writing a good file, or exit with 0 leaving an old one). Called on
// the worker's thread; touches only the package's own .uz.
namespace verification {

// The .uz the compressor writes for `package`.
QString uzPathOf(const QString &package);

// Decides the outcome of compressing `package` after its compressor ended as
// `end`, and deletes a .uz that must not stay:
// - cancelled: Cancelled; the .uz stays when it is still the one that was
//   there before the compressor started (`end.uzBefore`), or when what the
//   compressor wrote decodes to the package; anything else it changed (a
//   file cut short or half written) is deleted;
// - not started: Failed; an existing .uz is deleted only when it doesn't
//   decode to the package (nothing was written, so a good one stays);
// - otherwise a .uz that decodes to the package is Compressed, whatever the
//   exit code (the note says when the compressor failed after writing);
//   anything else (none written, an old one for other contents, a corrupt
//   one) is Failed and the .uz deleted.
CompressionOutcome judge(const QString &package, const CompressorEnd &end);

// The outcome by the exit code alone, as it was before verification: 0 and
// a .uz beside the package is a success; anything else a failure whose .uz is
// deleted (after a cancel, only as judge() deletes it). For measuring what
// verification costs.
CompressionOutcome judgeByExitCode(const QString &package, const CompressorEnd &end);

// Where the .uz of `package` goes in `redirectDir`: under its own name.
QString redirectPathOf(const QString &package, const QString &redirectDir);

// Copies the verified .uz of `package` into `redirectDir`, replacing an older
// one there only once the copy is complete; a copy that fails leaves nothing
// behind. A package of the same name lying in `redirectDir` itself owns the
// .uz of that name there: another package's is never copied over it. On
// failure or refusal `outcome` is marked not copied and its note says why.
// Once `stop` is requested, a copy under way stops as one that fails.
void copyToRedirect(CompressionOutcome &outcome, const QString &package, const QString &redirectDir,
                    std::stop_token stop = {});

// The outcome for `package` when its .uz is what compressing it would make
// already: it decodes to the package, stores the package's name (as the
// game's decompressor compares it: another name is another file where it
// unpacks), and has the signature `signature` when that is given. UpToDate
// then, once the copy in `redirectDir` (if any) is that .uz, copied there
// when it isn't (`stop` as for copyToRedirect()). Empty when the package
// needs compressing; `why`, when given, then says what keeps a .uz that
// decodes to the package from being kept, as the note of the one made
// instead ("replaced a .uz of signature 1234"), and is empty for any other.
// Cancelled when `stop` is requested before it is decided. Starts no
// compressor and deletes nothing.
std::optional<CompressionOutcome> upToDate(const QString &package, const QString &redirectDir,
                                           std::optional<uz::Signature> signature, std::stop_token stop = {},
                                           QString *why = nullptr);

// For a program that leaves without judging the .uz of `package`: deletes
// it, unseen, when it isn't the one `before` stamped (empty: there was none)
// before the compressor started.
void removeIfChanged(const QString &package, const std::optional<platform::FileStamp> &before);

// An empty package is never given to the compressor (the game's crashes on
// it and never ends): Failed, nothing deleted.
CompressionOutcome emptyPackage();

// Failed, when the package, its .uz or its copy's place in `redirectDir`
// (if any; not one a package lying there owns) is something other than a
// regular file: a FIFO, a socket, a device, a folder. The note says which
// and what it is ("DM-Deck16.unr.uz is a FIFO, not a file"). Reading a
// FIFO or writing into one waits for ever, and the compressor's .uz or the
// copy would replace what stands there: nothing is read, started or
// deleted. Empty when regular files or nothing stand there. Looks at the
// paths without opening anything.
std::optional<CompressionOutcome> notAFile(const QString &package, const QString &redirectDir);

// The outcome of a file whose compression was cancelled.
CompressionOutcome cancelled();

// A package another run holds is left alone: Busy, nothing read or deleted.
CompressionOutcome busyInAnotherRun();

// The note on a .uz that stays out of the redirect folder because the .uz of
// that name there belongs to `owner`, a package lying in that folder.
QString belongsToNote(const QString &uzName, const QString &owner);

// The note on a verified .uz larger than its package.
QString oversizeNote();

} // namespace verification
