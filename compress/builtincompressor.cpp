#include "compress/builtincompressor.h"

#include "compress/verification.h"
#include "files/temporaryfile.h"
#include "files/uzfile.h"
#include "platform/fileaccess.h"
#include "platform/filename.h"
#include "platform/regularfile.h"
#include "uz/parallel.h"

#include <QFile>
#include <QFileInfo>

#include <new>
#include <optional>

namespace builtin {

namespace {

using Kind = CompressionOutcome::Kind;

// Reading goes a piece at a time, each a few milliseconds of work, so that
// a stop is seen soon.
constexpr qint64 Piece = qint64(1) << 20;

// How a file's work is told, in percent of its package: the encode, then
// the proof (a decode, as long as the encode's later stages).
constexpr qint64 EncodeShare = 65;

CompressionOutcome failed(const QString &note)
{
    return {Kind::Failed, -1, note};
}

} // namespace

QString tooLargeNote()
{
    return QStringLiteral("the package is larger than a .uz can hold (%1 bytes at most)").arg(uz::MaxPackageSize);
}

namespace {

CompressionOutcome compressPackage(const QString &package, uz::Signature signature, std::stop_token stop,
                                   const TemporaryNote &noteTemporary, const Progress &progress)
{
    // A name the system can't give back (bytes that are no text here) would
    // name another file.
    if (platform::hasUndecodedBytes(package))
        return failed(QStringLiteral("the name is not valid text in this system's encoding"));

    // The package, read once, a piece at a time.
    QFile input(package);
    if (QString kind, why; !platform::openRegularFile(input, &kind, &why)) {
        return failed(kind.isEmpty() ? QStringLiteral("cannot read the package: %1").arg(why)
                                     : QStringLiteral("the package is %1, not a file").arg(kind));
    }
    const std::optional<platform::FileStamp> before = platform::stampFile(package);
    const qint64 listed = input.size();
    if (listed > uz::MaxPackageSize)
        return failed(tooLargeNote());
    uz::EncodeOptions options;
    options.signature = signature;
    options.stop = stop;
    if (progress)
        options.progress = [&](qint64 done) { progress(done * EncodeShare / 100); };
    uz::Encoder encoder(options, listed);
    {
        QByteArray piece(Piece, Qt::Uninitialized);
        for (;;) {
            if (stop.stop_requested())
                return verification::cancelled();
            const qint64 read = input.read(piece.data(), Piece);
            if (read < 0)
                return failed(QStringLiteral("cannot read the package: %1").arg(input.errorString()));
            if (read == 0)
                break;
            if (!encoder.add(QByteArrayView(piece.constData(), read)))
                return failed(tooLargeNote());
        }
    }
    input.close();
    if (encoder.packageSize() == 0)
        return verification::emptyPackage();
    QByteArray uz = encoder.finish(uz::storedNameOf(QFileInfo(package).fileName()));
    const uz::parallel::ReleaseOnExit releaseUz(uz);
    if (stop.stop_requested())
        return verification::cancelled();

    // Into a new file beside the .uz, which takes the .uz's place once
    // proven.
    const QString uzPath = verification::uzPathOf(package);
    TemporaryFile temporary(uzPath, noteTemporary);
    if (!temporary.isOpen())
        return failed(QStringLiteral("cannot write the .uz: %1").arg(temporary.error()));
    QFile &output = temporary.file();
    const bool written = temporary.write(uz, stop);
    if (stop.stop_requested())
        return verification::cancelled();
    if (!written)
        return failed(QStringLiteral("cannot write the .uz: %1").arg(output.errorString()));
    output.close();
    const qint64 uzSize = uz.size();
    uz::parallel::releaseLater(std::move(uz));

    // The proof, read back from the disk like any .uz.
    const qint64 size = encoder.packageSize();
    const qint64 encoded = size * EncodeShare / 100;
    const uzfile::Proof proof = uzfile::verify(temporary.path(), package, stop, [&](qint64 compared) {
        if (progress && size > 0)
            progress(encoded + compared * (size - encoded) / size);
    });
    if (proof.outcome == uzfile::Proof::Stopped || stop.stop_requested())
        return verification::cancelled();
    const std::optional<platform::FileStamp> after = platform::stampFile(package);
    if (!after)
        return failed(QStringLiteral("the package went away while it was compressed"));
    if (after != before)
        return failed(QStringLiteral("the package changed while it was compressed"));
    if (proof.outcome != uzfile::Proof::Matches) {
        return failed(proof.outcome == uzfile::Proof::Unreadable
                          ? QStringLiteral("cannot check the .uz written: %1").arg(proof.reason)
                          : QStringLiteral("the .uz written does not match the package: %1").arg(proof.reason));
    }

    // An older .uz's permissions go on with the new one.
    if (const QString kind = platform::nonFileKind(uzPath); !kind.isEmpty())
        return failed(QStringLiteral("%1 is %2, not a file").arg(QFileInfo(uzPath).fileName(), kind));
    if (QString why; !temporary.replaceTarget(&why))
        return failed(QStringLiteral("cannot put the .uz in place: %1").arg(why));
    CompressionOutcome outcome{Kind::Compressed, uzSize, {}};
    outcome.packageSize = proof.packageSize;
    return outcome;
}

} // namespace

CompressionOutcome compress(const QString &package, uz::Signature signature, std::stop_token stop,
                            const TemporaryNote &noteTemporary, const Progress &progress)
{
    // What a package takes is a few times its size: without that much
    // memory the file fails, and the rest goes on.
    try {
        return compressPackage(package, signature, stop, noteTemporary, progress);
    } catch (const std::bad_alloc &) {
        return failed(QStringLiteral("not enough memory to compress the package"));
    }
}

} // namespace builtin

CompressionOutcome BuiltinCompressor::compress(const CompressionJob &job, const CompressionStops &stops)
{
    m_done.store(0, std::memory_order_relaxed);
    m_encoding.store(true);
    // Read by the owner's thread when it looks: a store, nothing sent.
    CompressionOutcome outcome =
        builtin::compress(job.file, job.options.signature, stops.cancel, {},
                          [this](qint64 done) { m_done.store(done, std::memory_order_relaxed); });
    m_encoding.store(false);
    return outcome;
}
