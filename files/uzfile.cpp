#include "files/uzfile.h"

#include "files/temporaryfile.h"
#include "platform/filename.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace uzfile {

qsizetype FileSource::read(char *into, qsizetype max)
{
    return qsizetype(m_file.read(into, max));
}

qint64 FileSource::size() const
{
    return m_file.size();
}

uz::Failure FileSource::failure() const
{
    return {uz::Failure::Io, QStringLiteral("cannot read the .uz: %1").arg(m_file.errorString())};
}

uz::Content decodeFile(const QString &path, qsizetype maxSize)
{
    QFile file(path);
    if (QString why; !platform::openRegularFile(file, nullptr, &why)) {
        uz::Content content;
        content.failure = {uz::Failure::Io, why};
        return content;
    }
    // Never more than a .uz of a package of `maxSize` bytes can take.
    if (maxSize >= 0 && file.size() > uz::maxFileSize(maxSize)) {
        uz::Content content;
        content.failure = uz::fileTooLarge(file.size(), maxSize);
        return content;
    }
    FileSource source(file);
    return uz::decode(source, maxSize);
}

bool writeFile(const QString &uzPath, QByteArrayView package, const QString &storedName, QString *error,
               uz::Signature signature)
{
    QString why;
    const QByteArray bytes = uz::encode(package, storedName, signature);
    if (bytes.isEmpty())
        why = QStringLiteral("the package is larger than %1 bytes").arg(uz::MaxPackageSize);
    else if (files::writeWhole(uzPath, bytes, &why))
        return true;
    if (error)
        *error = why;
    return false;
}

Proof verify(const QString &uzPath, const QString &packagePath, std::stop_token stop,
             const std::function<void(qint64 compared)> &progress)
{
    Proof result;
    const QFileInfo info(uzPath);
    if (!info.exists())
        return result;
    const auto unreadable = [&](const QString &why) {
        result.outcome = Proof::Unreadable;
        result.reason = why;
        return result;
    };

    // Either may be something other than a file, now or by the time it is
    // opened: a FIFO would hold the open until something wrote into it.
    QFile uzFile(uzPath);
    if (QString kind, why; !platform::openRegularFile(uzFile, &kind, &why)) {
        if (!kind.isEmpty())
            return unreadable(QStringLiteral("%1 is %2, not a file").arg(info.fileName(), kind));
        if (!QFileInfo::exists(uzPath))
            return result; // gone meanwhile
        return unreadable(QStringLiteral("cannot read the .uz: %1").arg(why));
    }
    QFile package(packagePath);
    if (QString kind, why; !platform::openRegularFile(package, &kind, &why)) {
        return unreadable(kind.isEmpty() ? QStringLiteral("cannot read the package: %1").arg(why)
                                         : QStringLiteral("the package is %1, not a file").arg(kind));
    }
    const qint64 packageSize = package.size();
    result.packageSize = packageSize;

    // A .uz larger than any of this package can be is not read at all: a
    // damaged or crafted file costs neither its size in memory nor the time
    // to read it. Of any other only what its data takes is read.
    const qint64 limit = uz::maxFileSize(packageSize);
    const auto farTooLarge = [&](qint64 size) {
        result.outcome = Proof::Differs;
        result.uzSize = size;
        result.reason = QStringLiteral("at %1 bytes it is far too large for a package of %2 bytes")
                            .arg(size).arg(packageSize);
        return result;
    };
    if (uzFile.size() > limit)
        return farTooLarge(uzFile.size());
    const auto stoppedHere = [&] {
        result.outcome = Proof::Stopped;
        result.reason = uz::stoppedFailure().message;
        return result;
    };

    // The package is compared as it is decoded, a piece at a time: neither
    // is held whole. The first difference is kept for after the decode,
    // whose refusal comes first (the .uz may be corrupt further on).
    qint64 compared = 0;
    qint64 differsAt = -1;
    QString readError;
    QByteArray chunk;
    // Decoding stops past the package's size, so no piece goes beyond it.
    const auto compare = [&](QByteArrayView piece) {
        if (differsAt >= 0 || !readError.isEmpty())
            return true; // decoded on to tell a corrupt file from one of another package
        chunk.resize(piece.size());
        if (package.read(chunk.data(), chunk.size()) != chunk.size()) {
            readError = package.errorString();
            return true;
        }
        if (std::memcmp(chunk.constData(), piece.data(), size_t(piece.size())) != 0) {
            qint64 at = 0;
            while (chunk[at] == piece[at])
                ++at;
            differsAt = compared + at;
        }
        compared += piece.size();
        if (progress)
            progress(compared);
        return true;
    };
    result.uzSize = uzFile.size();
    FileSource source(uzFile);
    const uz::Content content = uz::decodeInPieces(source, compare, packageSize, stop);
    if (content.failure.kind == uz::Failure::Stopped)
        return stoppedHere();
    if (content.failure.kind == uz::Failure::Io)
        return unreadable(content.failure.message);
    if (content.failure.kind == uz::Failure::TooLarge) {
        result.outcome = Proof::Differs;
        result.reason = QStringLiteral("it decodes to more than the package's %1 bytes").arg(packageSize);
        return result;
    }
    if (!content.ok()) {
        result.outcome = Proof::Corrupt;
        result.reason = content.failure.message;
        return result;
    }
    result.signature = content.signature;
    result.storedName = content.storedName;
    if (content.packageSize != packageSize) {
        result.outcome = Proof::Differs;
        result.reason = QStringLiteral("it decodes to %1 bytes, the package has %2")
                            .arg(content.packageSize).arg(packageSize);
        return result;
    }
    if (!readError.isEmpty())
        return unreadable(QStringLiteral("cannot read the package: %1").arg(readError));
    if (differsAt >= 0) {
        result.outcome = Proof::Differs;
        result.reason = QStringLiteral("it differs from the package at byte %1").arg(differsAt);
        return result;
    }
    result.outcome = Proof::Matches;
    return result;
}

bool storesNameOf(const QString &stored, const QString &packageName)
{
    for (const QString &name :
         {packageName, uz::storedNameOf(packageName), QString::fromLatin1(packageName.toUtf8())}) {
        if (stored.compare(name, platform::FileNameCase) == 0)
            return true;
    }
    return false;
}

} // namespace uzfile
