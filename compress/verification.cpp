#include "compress/verification.h"

#include "platform/fileaccess.h"
#include "uz/uzcodec.h"

#include <new>

namespace verification {
namespace {

CompressionOutcome failed(QString note)
{
    return {CompressionOutcome::Kind::Failed, -1, std::move(note)};
}

// "the compressor exited with code 3" or "... crashed (code 139)".
QString compressorEnded(const CompressorEnd &end)
{
    return end.crashed ? QStringLiteral("the compressor crashed (code %1)").arg(end.exitCode)
                       : QStringLiteral("the compressor exited with code %1").arg(end.exitCode);
}

// A .uz too large to hold while checking it is a .uz that can't be checked.
uz::Verification verifyUz(const QString &uz, const QString &package)
{
    try {
        return uz::verify(uz, package);
    } catch (const std::bad_alloc &) {
        uz::Verification v;
        v.outcome = uz::Verification::Unreadable;
        v.reason = QStringLiteral("not enough memory to check the .uz");
        return v;
    }
}

void removeUz(const QString &uz)
{
    if (platform::isFile(uz))
        platform::deleteFile(uz);
}

} // namespace

QString uzPathOf(const QString &package)
{
    return package + QStringLiteral(".uz");
}

CompressionOutcome emptyPackage()
{
    return failed(QStringLiteral("empty file"));
}

QString oversizeNote()
{
    return QStringLiteral("the .uz is larger than the package: clients older than patch 469 may "
                          "fail to download it");
}

CompressionOutcome judge(const QString &package, const CompressorEnd &end)
{
    const QString uz = uzPathOf(package);
    if (end.cancelled) {
        removeUz(uz);
        return {CompressionOutcome::Kind::Cancelled, -1, QStringLiteral("cancelled")};
    }

    const uz::Verification v = verifyUz(uz, package);
    if (!end.started) {
        if (v.outcome == uz::Verification::Corrupt || v.outcome == uz::Verification::Differs)
            removeUz(uz);
        return failed(QStringLiteral("the compressor could not be started: ") + end.startError);
    }

    switch (v.outcome) {
    case uz::Verification::Matches: {
        CompressionOutcome ok{CompressionOutcome::Kind::Compressed, v.uzSize, {}};
        if (end.exitCode != 0) {
            ok.note = end.crashed
                ? QStringLiteral("the compressor crashed after writing; the .uz was verified")
                : compressorEnded(end) + QStringLiteral(" after writing; the .uz was verified");
        }
        return ok;
    }
    case uz::Verification::Missing:
        return failed(end.exitCode == 0 ? QStringLiteral("no .uz written")
                                        : compressorEnded(end) + QStringLiteral("; no .uz written"));
    case uz::Verification::Unreadable:
        // Neither judged nor deleted: it may be good.
        return failed(v.reason);
    case uz::Verification::Corrupt:
    case uz::Verification::Differs:
        break;
    }
    removeUz(uz);
    const QString why = v.outcome == uz::Verification::Corrupt
        ? QStringLiteral("the .uz is corrupt: ") + v.reason
        : QStringLiteral(".uz does not match the package: ") + v.reason;
    return failed(end.exitCode == 0 ? why : compressorEnded(end) + QStringLiteral("; ") + why);
}

CompressionOutcome judgeByExitCode(const QString &package, const CompressorEnd &end)
{
    const QString uz = uzPathOf(package);
    if (end.exitCode == 0) {
        if (const std::optional<qint64> size = platform::measureFile(uz))
            return {CompressionOutcome::Kind::Compressed, *size, {}};
        return failed(QStringLiteral("no .uz written"));
    }
    removeUz(uz);
    return end.cancelled ? CompressionOutcome{CompressionOutcome::Kind::Cancelled, -1, QStringLiteral("cancelled")}
                         : failed(compressorEnded(end));
}

} // namespace verification
