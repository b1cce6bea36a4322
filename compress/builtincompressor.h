#pragma once

#include "compress/compressor.h"
#include "uz/uzcodec.h"

#include <QString>

#include <atomic>
#include <functional>
#include <stop_token>

// Gromble's own compressor: a package made into its .uz in this process
// with the codec, no game needed. Runs on the worker's thread.
namespace builtin {

// Tells which temporary file the compression has beside the .uz right now
// (see TemporaryFile::Note).
using TemporaryNote = std::function<void(const QString &path)>;
// Told how much of the package is done, in bytes (see uz::EncodeOptions::progress).
using Progress = std::function<void(qint64 done)>;

// Makes the .uz of `package` beside it: reads the package a piece at a
// time into the encoder, writes the .uz to a new temporary file beside it,
// verifies that file by decoding it against the package on disk and only
// then puts it in the .uz's place (keeping an older .uz's permissions). An
// older .uz is untouched until then, and stays if anything fails.
// - Compressed: the .uz decodes exactly to the package, which did not
//   change meanwhile; its size and the package's are in the outcome.
// - Cancelled once `stop` is requested (checked between pieces of work, a few
//   milliseconds apart), with nothing left behind.
// - Failed, with the reason, for a package that can't be read, is empty,
//   is larger than the format takes, or changed or went while it was
//   compressed; for a .uz that can't be written (a read-only folder, a full
//   disk) or doesn't decode to the package; without the memory it takes
//   (a few times the package). Nothing is left behind.
// `progress` hears how far it is, on the calling thread, in bytes of the
// package: the encode's share of the work, then the proof's; it reaches
// the package's size once the .uz is proven, before it takes its place.
CompressionOutcome compress(const QString &package, uz::Signature signature, std::stop_token stop,
                            const TemporaryNote &noteTemporary = {}, const Progress &progress = {});

// The note of a package over the format's limit.
QString tooLargeNote();

} // namespace builtin

// Gromble's own compressor as a worker's back end: builtin::compress() of
// the job's package in the signature its options ask for. A cancel stops it
// until the .uz is in place.
class BuiltinCompressor : public Compressor
{
public:
    CompressionOutcome compress(const CompressionJob &job, const CompressionStops &stops) override;
    bool running() const override { return m_encoding.load(); }
    qint64 progress() const override { return m_done.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_encoding{false};
    std::atomic<qint64> m_done{-1};
};
