#include "compress/verification.h"

#include "platform/fileaccess.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

// After a cancel: the .uz stays when the compressor left it as it was before
// (it may never have opened it: the game's takes a second or more to get
// there), or when what it wrote is whole and decodes to the package. Anything
// else it changed goes: a file cut short or half written.
void removeIfCutShort(const QString &uz, const QString &package, const CompressorEnd &end)
{
    const std::optional<platform::FileStamp> now = platform::stampFile(uz);
    if (!now || now == end.uzBefore)
        return;
    if (verifyUz(uz, package).outcome != uz::Verification::Matches)
        removeUz(uz);
}

// True when both files exist and hold the same bytes.
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 Chunk = 1 << 16;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(Chunk);
        if (x.isEmpty() || x != fb.read(Chunk))
            return false;
    }
    return true;
}

// Copies `from` to `to` through a temporary file beside `to` that replaces
// it once complete; stops (false) once `stop` is set.
bool copyAtomically(const QString &from, const QString &to, QString *error, const std::atomic<bool> *stop)
{
    // A redirect folder that is the package's own folder holds the .uz already.
    const QString canonical = QFileInfo(to).canonicalFilePath();
    if (!canonical.isEmpty() && canonical == QFileInfo(from).canonicalFilePath())
        return true;
    if (QFileInfo(to).isDir()) {
        *error = QStringLiteral("a folder of that name is in the way");
        return false;
    }
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        *error = target.errorString();
        return false;
    }
    constexpr qint64 Chunk = 1 << 16;
    while (!source.atEnd()) {
        if (stop && stop->load()) {
            *error = QStringLiteral("the program was stopped");
            target.cancelWriting();
            return false;
        }
        const QByteArray block = source.read(Chunk);
        if (block.isEmpty() || target.write(block) != block.size()) {
            *error = block.isEmpty() ? source.errorString() : target.errorString();
            target.cancelWriting();
            return false;
        }
    }
    if (!target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

} // namespace

QString redirectPathOf(const QString &package, const QString &redirectDir)
{
    return QDir(redirectDir).filePath(QFileInfo(uzPathOf(package)).fileName());
}

namespace {

void markNotCopied(CompressionOutcome &outcome, const QString &note)
{
    outcome.notCopied = true;
    outcome.note = outcome.note.isEmpty() ? note : outcome.note + QLatin1Char('\n') + note;
}

// The package of the same name as `package` lying in `redirectDir`, when
// there is one and it is another file: the .uz of that name there is its.
// Where file names ignore case, the system finds it whatever the case.
std::optional<QString> residentOwner(const QString &package, const QString &redirectDir)
{
    const QString resident = QDir::toNativeSeparators(QDir(redirectDir).filePath(QFileInfo(package).fileName()));
    const std::optional<platform::FileStamp> there = platform::stampFile(resident);
    if (!there)
        return std::nullopt;
    const std::optional<platform::FileStamp> own = platform::stampFile(package);
    if (own && own->volume == there->volume && own->file == there->file)
        return std::nullopt; // the package itself, by another path
    return resident;
}

} // namespace

void copyToRedirect(CompressionOutcome &outcome, const QString &package, const QString &redirectDir,
                    const std::atomic<bool> *stop)
{
    const QString target = redirectPathOf(package, redirectDir);
    if (const std::optional<QString> owner = residentOwner(package, redirectDir)) {
        markNotCopied(outcome, belongsToNote(QFileInfo(target).fileName(), *owner));
        return;
    }
    QString error;
    if (copyAtomically(uzPathOf(package), target, &error, stop))
        return;
    markNotCopied(outcome, QStringLiteral("not copied to the redirect folder: ") + error);
}

QString belongsToNote(const QString &uzName, const QString &owner)
{
    return QStringLiteral("not copied to the redirect folder: %1 there belongs to %2").arg(uzName, owner);
}

std::optional<CompressionOutcome> upToDate(const QString &package, const QString &redirectDir,
                                           const std::atomic<bool> *stop)
{
    const QString uz = uzPathOf(package);
    const uz::Verification v = verifyUz(uz, package);
    if (v.outcome != uz::Verification::Matches)
        return std::nullopt;
    CompressionOutcome outcome{CompressionOutcome::Kind::UpToDate, v.uzSize, QStringLiteral("up to date")};
    if (!redirectDir.isEmpty() && !sameBytes(uz, redirectPathOf(package, redirectDir)))
        copyToRedirect(outcome, package, redirectDir, stop);
    return outcome;
}

void removeIfChanged(const QString &package, const std::optional<platform::FileStamp> &before)
{
    const QString uz = uzPathOf(package);
    const std::optional<platform::FileStamp> now = platform::stampFile(uz);
    if (now && now != before)
        platform::deleteFile(uz);
}

QString uzPathOf(const QString &package)
{
    return package + QStringLiteral(".uz");
}

CompressionOutcome emptyPackage()
{
    return failed(QStringLiteral("empty file"));
}

CompressionOutcome cancelled()
{
    return {CompressionOutcome::Kind::Cancelled, -1, QStringLiteral("cancelled")};
}

CompressionOutcome busyInAnotherRun()
{
    return {CompressionOutcome::Kind::Busy, -1, QStringLiteral("busy in another run")};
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
        removeIfCutShort(uz, package, end);
        return cancelled();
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
    if (end.cancelled) {
        removeIfCutShort(uz, package, end);
        return cancelled();
    }
    if (end.exitCode == 0) {
        if (const std::optional<qint64> size = platform::measureFile(uz))
            return {CompressionOutcome::Kind::Compressed, *size, {}};
        return failed(QStringLiteral("no .uz written"));
    }
    removeUz(uz);
    return failed(compressorEnded(end));
}

} // namespace verification
