#include "compress/verification.h"

#include "files/temporaryfile.h"
#include "files/uzfile.h"
#include "platform/fileaccess.h"
#include "platform/regularfile.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
uzfile::Proof verifyUz(const QString &uz, const QString &package, std::stop_token stop = {})
{
    try {
        return uzfile::verify(uz, package, stop);
    } catch (const std::bad_alloc &) {
        uzfile::Proof v;
        v.outcome = uzfile::Proof::Unreadable;
        v.reason = QStringLiteral("not enough memory to check the .uz");
        return v;
    }
}

// Only ever a regular file: a FIFO, a socket or a device put in the .uz's
// place is not the compressor's doing, and stays.
void removeUz(const QString &uz)
{
    if (platform::isFile(uz))
        platform::deleteFile(uz);
}

// What the outcome says of the package it was verified against.
CompressionOutcome withPackageSize(CompressionOutcome outcome, const uzfile::Proof &v)
{
    outcome.packageSize = v.packageSize;
    return outcome;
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
    if (verifyUz(uz, package).outcome != uzfile::Proof::Matches)
        removeUz(uz);
}

// True when both are regular files and hold the same bytes. Neither waits
// on a FIFO put in a file's place.
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!platform::openRegularFile(fa) || !platform::openRegularFile(fb) || fa.size() != fb.size())
        return false;
    constexpr qint64 Chunk = 1 << 16;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(Chunk);
        if (x.isEmpty() || x != fb.read(Chunk))
            return false;
    }
    return true;
}

// Why a copy must not take the place of what stands at `to`: a folder, or a
// FIFO, a socket or a device, which the copy's rename would replace (and a
// reader of the copy's name wait on). Empty when a regular file or nothing
// stands there.
QString inTheWayOfCopy(const QString &to)
{
    if (QFileInfo(to).isDir())
        return QStringLiteral("a folder of that name is in the way");
    const QString kind = platform::nonFileKind(to);
    if (kind.isEmpty())
        return {};
    return QStringLiteral("%1 there is %2, not a file").arg(QFileInfo(to).fileName(), kind);
}

// Copies `from` to `to` whole or not at all; stops (false) once `stop` is
// requested. Each failure gives the system's reason.
bool copyAtomically(const QString &from, const QString &to, QString *error, std::stop_token stop)
{
    // A redirect folder that is the package's own folder holds the .uz already.
    const QString canonical = QFileInfo(to).canonicalFilePath();
    if (!canonical.isEmpty() && canonical == QFileInfo(from).canonicalFilePath())
        return true;
    if (const QString why = inTheWayOfCopy(to); !why.isEmpty()) {
        *error = why;
        return false;
    }
    // Something put in the copy's place meanwhile is not replaced.
    return files::copyWhole(from, to, error, stop, [&] { return inTheWayOfCopy(to); });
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
    // The package itself, by another path; where files have no number to
    // tell them apart, only by the same path.
    const bool itself = own && own->hasIdentity() && there->hasIdentity()
        ? own->volume == there->volume && own->file == there->file
        : QFileInfo(resident).canonicalFilePath() == QFileInfo(package).canonicalFilePath();
    if (itself)
        return std::nullopt;
    return resident;
}

} // namespace

void copyToRedirect(CompressionOutcome &outcome, const QString &package, const QString &redirectDir,
                    std::stop_token stop)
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
                                           std::optional<uz::Signature> signature, std::stop_token stop, QString *why)
{
    if (why)
        why->clear();
    const QString uz = uzPathOf(package);
    const uzfile::Proof v = verifyUz(uz, package, stop);
    if (v.outcome == uzfile::Proof::Stopped)
        return cancelled();
    if (v.outcome != uzfile::Proof::Matches)
        return std::nullopt;
    // The game's decompressor writes the stored name: a package renamed with
    // its .uz would arrive under its old name.
    QString unkept;
    if (!uzfile::storesNameOf(v.storedName, QFileInfo(package).fileName()))
        unkept = QStringLiteral("replaced a .uz that stored another name");
    else if (signature && v.signature != *signature)
        unkept = QStringLiteral("replaced a .uz of signature %1").arg(qint32(v.signature));
    if (!unkept.isEmpty()) {
        if (why)
            *why = unkept;
        return std::nullopt;
    }
    CompressionOutcome outcome =
        withPackageSize({CompressionOutcome::Kind::UpToDate, v.uzSize, QStringLiteral("up to date")}, v);
    if (!redirectDir.isEmpty() && !sameBytes(uz, redirectPathOf(package, redirectDir)))
        copyToRedirect(outcome, package, redirectDir, stop);
    return outcome;
}

void removeIfChanged(const QString &package, const std::optional<platform::FileStamp> &before)
{
    const QString uz = uzPathOf(package);
    const std::optional<platform::FileStamp> now = platform::stampFile(uz);
    if (now && now != before)
        removeUz(uz);
}

QString uzPathOf(const QString &package)
{
    return package + QStringLiteral(".uz");
}

CompressionOutcome emptyPackage()
{
    CompressionOutcome outcome = failed(QStringLiteral("empty file"));
    outcome.packageSize = 0;
    return outcome;
}

std::optional<CompressionOutcome> notAFile(const QString &package, const QString &redirectDir)
{
    if (const QString kind = platform::nonFileKind(package); !kind.isEmpty())
        return failed(QStringLiteral("the package is %1, not a file").arg(kind));
    const QString uz = uzPathOf(package);
    if (const QString kind = platform::nonFileKind(uz); !kind.isEmpty())
        return failed(QStringLiteral("%1 is %2, not a file").arg(QFileInfo(uz).fileName(), kind));
    // A .uz there that belongs to a package lying there is refused its copy
    // anyway, whatever it is.
    if (redirectDir.isEmpty() || residentOwner(package, redirectDir))
        return std::nullopt;
    const QString copy = redirectPathOf(package, redirectDir);
    if (const QString kind = platform::nonFileKind(copy); !kind.isEmpty())
        return failed(QStringLiteral("%1 in the redirect folder is %2, not a file").arg(QFileInfo(copy).fileName(), kind));
    return std::nullopt;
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

    const uzfile::Proof v = verifyUz(uz, package);
    if (!end.started) {
        if (v.outcome == uzfile::Proof::Corrupt || v.outcome == uzfile::Proof::Differs)
            removeUz(uz);
        return withPackageSize(failed(QStringLiteral("the compressor could not be started: ") + end.startError), v);
    }

    switch (v.outcome) {
    case uzfile::Proof::Matches: {
        CompressionOutcome ok = withPackageSize({CompressionOutcome::Kind::Compressed, v.uzSize, {}}, v);
        if (end.exitCode != 0) {
            ok.note = end.crashed
                ? QStringLiteral("the compressor crashed after writing; the .uz was verified")
                : compressorEnded(end) + QStringLiteral(" after writing; the .uz was verified");
        }
        return ok;
    }
    case uzfile::Proof::Missing:
        return failed(end.exitCode == 0 ? QStringLiteral("no .uz written")
                                        : compressorEnded(end) + QStringLiteral("; no .uz written"));
    case uzfile::Proof::Unreadable:
    case uzfile::Proof::Stopped:
        // Neither judged nor deleted: it may be good.
        return withPackageSize(failed(v.reason), v);
    case uzfile::Proof::Corrupt:
    case uzfile::Proof::Differs:
        break;
    }
    removeUz(uz);
    const QString why = v.outcome == uzfile::Proof::Corrupt
        ? QStringLiteral("the .uz is corrupt: ") + v.reason
        : QStringLiteral(".uz does not match the package: ") + v.reason;
    return withPackageSize(failed(end.exitCode == 0 ? why : compressorEnded(end) + QStringLiteral("; ") + why), v);
}

CompressionOutcome judgeByExitCode(const QString &package, const CompressorEnd &end)
{
    const QString uz = uzPathOf(package);
    if (end.cancelled) {
        removeIfCutShort(uz, package, end);
        return cancelled();
    }
    if (end.exitCode == 0) {
        if (const std::optional<qint64> size = platform::measureFile(uz)) {
            CompressionOutcome outcome{CompressionOutcome::Kind::Compressed, *size, {}};
            outcome.packageSize = platform::measureFile(package).value_or(-1);
            return outcome;
        }
        return failed(QStringLiteral("no .uz written"));
    }
    removeUz(uz);
    return failed(compressorEnded(end));
}

} // namespace verification
