#include "uz/uzcodec.h"

#include "uz/stages.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace uz {

namespace {

constexpr int CompactIndexMaxBytes = 5;

// Reads the stored name: a compact index N (the count of characters with the
// closing NUL; negative for UTF-16), then the characters.
bool readName(QByteArrayView file, qsizetype &pos, QString &name, QString &error)
{
    const auto *data = reinterpret_cast<const uint8_t *>(file.data());
    const qsizetype size = file.size();
    qint64 magnitude = 0;
    bool negative = false;
    for (int i = 0, shift = 0;; ++i) {
        if (i == CompactIndexMaxBytes) {
            error = QStringLiteral("the stored name's length takes more than %1 bytes")
                        .arg(CompactIndexMaxBytes);
            return false;
        }
        if (pos >= size) {
            error = QStringLiteral("the file ends inside the stored name's length");
            return false;
        }
        const uint8_t b = data[pos++];
        bool more;
        if (i == 0) {
            negative = b & 0x80;
            more = b & 0x40;
            magnitude = b & 0x3f;
            shift = 6;
        } else {
            more = b & 0x80;
            magnitude |= qint64(b & 0x7f) << shift;
            shift += 7;
        }
        if (!more)
            break;
    }
    const qint64 bytes = negative ? 2 * magnitude : magnitude;
    if (bytes > size - pos) {
        error = QStringLiteral("the stored name (%1 characters) runs past the end of the file")
                    .arg(magnitude);
        return false;
    }
    if (negative) {
        QString text(qsizetype(magnitude), Qt::Uninitialized);
        for (qsizetype i = 0; i < magnitude; ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(data + pos + 2 * i));
        name = text;
    } else {
        name = QString::fromLatin1(file.data() + pos, qsizetype(magnitude));
    }
    pos += qsizetype(bytes);
    // The closing NUL, and anything a C string would not show.
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.truncate(nul);
    return true;
}

void appendName(QByteArray &out, const QString &name)
{
    bool ascii = true;
    for (const QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    const qint64 count = name.isEmpty() ? 0 : name.size() + 1;
    // Compact index: sign and 6 bits, then 7 bits a byte.
    qint64 rest = count;
    uint8_t first = uint8_t(rest & 0x3f);
    if (!ascii)
        first |= 0x80;
    rest >>= 6;
    if (rest)
        first |= 0x40;
    out.append(char(first));
    while (rest) {
        uint8_t b = uint8_t(rest & 0x7f);
        rest >>= 7;
        if (rest)
            b |= 0x80;
        out.append(char(b));
    }
    if (count == 0)
        return;
    if (ascii) {
        out.append(name.toLatin1());
        out.append('\0');
    } else {
        for (const QChar c : name) {
            char unit[2];
            qToLittleEndian<quint16>(c.unicode(), unit);
            out.append(unit, 2);
        }
        out.append("\0\0", 2);
    }
}

} // namespace

Content decode(QByteArrayView uz, qsizetype maxSize)
{
    Content content;
    if (uz.size() < 4) {
        content.error = QStringLiteral("not a .uz file: %1 bytes, shorter than a signature").arg(uz.size());
        return content;
    }
    const qint32 signature = qFromLittleEndian<qint32>(uz.data());
    if (signature != qint32(Signature::S1234) && signature != qint32(Signature::S5678)) {
        content.error = QStringLiteral("not a .uz file: unknown signature %1").arg(signature);
        return content;
    }
    content.signature = Signature(signature);
    qsizetype pos = 4;
    if (!readName(uz, pos, content.storedName, content.error))
        return content;

    // What the stages before the last hold is bounded by the package they
    // make: the first RLE at most 6/5 of it, BWT 13 bytes more per block,
    // the inner RLE of 5678 6/5 again. A stream claiming more can't decode
    // to at most `maxSize` bytes, and is stopped before it is held.
    const qsizetype stageLimit = maxSize < 0 ? -1 : 2 * maxSize + 4096;
    QByteArray stage;
    if (!stages::huffmanDecode(uz.sliced(pos), stage, content.error, stageLimit, &content.tooLarge))
        return content;
    if (content.signature == Signature::S5678) {
        QByteArray runs;
        if (!stages::rleDecode(stage, runs, content.error, stageLimit, &content.tooLarge))
            return content;
        stage = std::move(runs);
    }
    stages::mtfDecode(stage);
    QByteArray blocks;
    if (!stages::bwtDecode(stage, blocks, content.error))
        return content;
    stage = QByteArray();
    if (!stages::rleDecode(blocks, content.package, content.error, maxSize, &content.tooLarge))
        content.package.clear();
    return content;
}

Content decodeFile(const QString &path, qsizetype maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Content content;
        content.error = file.errorString();
        return content;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Content content;
        content.error = file.errorString();
        return content;
    }
    return decode(bytes, maxSize);
}

QByteArray encode(QByteArrayView package, const QString &storedName, Signature signature)
{
    if (package.size() > MaxPackageSize)
        return {};
    QByteArray stage = stages::bwtEncode(stages::rleEncode(package));
    stages::mtfEncode(stage);
    if (signature == Signature::S5678)
        stage = stages::rleEncode(stage);
    stage = stages::huffmanEncode(stage);

    QByteArray out;
    out.reserve(4 + 5 + 2 * (storedName.size() + 1) + stage.size());
    char head[4];
    qToLittleEndian<qint32>(qint32(signature), head);
    out.append(head, 4);
    appendName(out, storedName);
    out.append(stage);
    return out;
}

bool writeFile(const QString &uzPath, QByteArrayView package, const QString &storedName,
               QString *error, Signature signature)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray bytes = encode(package, storedName, signature);
    if (bytes.isEmpty())
        return fail(QStringLiteral("the package is larger than %1 bytes").arg(MaxPackageSize));
    QSaveFile file(uzPath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

Verification verify(const QString &uzPath, const QString &packagePath)
{
    Verification result;
    const QFileInfo info(uzPath);
    if (!info.exists())
        return result;
    const auto unreadable = [&](const QString &why) {
        result.outcome = Verification::Unreadable;
        result.reason = why;
        return result;
    };
    if (!info.isFile())
        return unreadable(QStringLiteral("%1 is not a file").arg(info.fileName()));

    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly))
        return unreadable(QStringLiteral("cannot read the package: %1").arg(package.errorString()));
    const qint64 packageSize = package.size();

    // A code is at most 255 bits long, so a .uz of this package is at most
    // 32 bytes a symbol of the bound above, plus its code tree and name.
    if (info.size() > 64 * packageSize + (1 << 18)) {
        result.outcome = Verification::Differs;
        result.uzSize = info.size();
        result.reason = QStringLiteral("at %1 bytes it is far too large for a package of %2 bytes")
                            .arg(info.size()).arg(packageSize);
        return result;
    }

    Content content;
    {
        QFile uzFile(uzPath);
        if (!uzFile.open(QIODevice::ReadOnly))
            return unreadable(QStringLiteral("cannot read the .uz: %1").arg(uzFile.errorString()));
        const QByteArray bytes = uzFile.readAll();
        if (uzFile.error() != QFileDevice::NoError)
            return unreadable(QStringLiteral("cannot read the .uz: %1").arg(uzFile.errorString()));
        result.uzSize = bytes.size();
        content = decode(bytes, packageSize);
    }
    if (content.tooLarge) {
        result.outcome = Verification::Differs;
        result.reason = QStringLiteral("it decodes to more than the package's %1 bytes").arg(packageSize);
        return result;
    }
    if (!content.ok()) {
        result.outcome = Verification::Corrupt;
        result.reason = content.error;
        return result;
    }
    if (content.package.size() != packageSize) {
        result.outcome = Verification::Differs;
        result.reason = QStringLiteral("it decodes to %1 bytes, the package has %2")
                            .arg(content.package.size()).arg(packageSize);
        return result;
    }
    QByteArray chunk;
    for (qint64 done = 0; done < packageSize;) {
        chunk = package.read(qMin<qint64>(1 << 20, packageSize - done));
        if (chunk.isEmpty())
            return unreadable(QStringLiteral("cannot read the package: %1").arg(package.errorString()));
        const char *decoded = content.package.constData() + done;
        if (std::memcmp(chunk.constData(), decoded, size_t(chunk.size())) != 0) {
            qint64 at = 0;
            while (chunk[at] == decoded[at])
                ++at;
            result.outcome = Verification::Differs;
            result.reason = QStringLiteral("it differs from the package at byte %1").arg(done + at);
            return result;
        }
        done += chunk.size();
    }
    result.outcome = Verification::Matches;
    return result;
}

} // namespace uz
