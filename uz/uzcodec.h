#pragma once

#include "uz/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

// The game's compressed package file, ".uz": a signature, the package's file
// name and the package put through RLE, BWT, MTF (RLE) and Huffman. The file
// holds no checksum: decoding it and comparing with the package is the only
// proof that it is right. Qt Core only; every function may run on any thread
// at once (no shared state).
namespace uz {

enum class Signature : qint32 {
    S1234 = 1234, // RLE, BWT, MTF, Huffman: what the game's compressor writes by default
    S5678 = 5678, // one more RLE before Huffman: its "newformat", the form older versions read
};

// What a ".uz" holds, or why it could not be read.
struct Content
{
    QByteArray package;
    QString storedName; // as stored: the compressor may have garbled it, so no check
    Signature signature = Signature::S1234;
    // Why it was not decoded, none when it was. TooLarge: stopped at the size
    // limit, as the package would pass it or the file or a stage holds more
    // than a package of that size makes (the bytes read up to there were
    // fine). Stopped: nothing is known of the rest.
    Failure failure;
    // The package's size in bytes once decoded (also where it was handed
    // over in pieces rather than kept in `package`), -1 before.
    qint64 packageSize = -1;
    bool ok() const { return !failure.failed(); }
};

// Where a decode reads a ".uz" from, from its first byte on. It is asked for
// the header's bytes as they are needed and then for the Huffman stage a
// megabyte at a time, and never for more once the stage's last symbol is
// read: a file that is no .uz costs the few bytes that tell, and what
// follows the data no more than a piece.
class Source
{
public:
    virtual ~Source() = default;
    // Reads up to `max` (> 0) bytes into `into`: how many it read, 0 at the
    // end, -1 when it can't read on (failure() says why).
    virtual qsizetype read(char *into, qsizetype max) = 0;
    // How many bytes there are from the first, -1 when that isn't known.
    virtual qint64 size() const { return -1; }
    // Why read() returned -1 (Io).
    virtual Failure failure() const { return {Failure::Io, QStringLiteral("cannot read the .uz")}; }
};

// Decodes a whole ".uz". Refuses what no writer writes: too short or an
// unknown signature (NotUz); a name running past the end or longer than a
// file name, a stage cut short or out of its bounds, bytes after the
// Huffman stage's last byte (Damaged); never reserves memory for a size it reads
// before checking it against what is left. With `maxSize` >= 0, decoding stops
// (TooLarge) as soon as the package would pass that many bytes, or the file
// or a stage before the last holds more than a package of that size can make
// (maxFileSize(), maxHuffmanTotal()). Its blocks are decoded on idle cores
// too (uz::parallel). Once `stop` is requested, by any thread, it stops
// within a block's work (Stopped).
// Every stage goes a window at a time, 16 MB each, straight on to the
// next: besides the package, a decode holds a few windows however large
// the file or what its stages claim to make. A failure in a later window
// comes after the earlier ones went on: a stream is refused where it first
// goes wrong, window by window, whatever the stage (and the same on every
// machine).
Content decode(QByteArrayView uz, qsizetype maxSize = -1, std::stop_token stop = {});
// The same, read from `source` as the stages get to it; Io (the source's
// failure()) when it can't be read.
Content decode(Source &source, qsizetype maxSize = -1, std::stop_token stop = {});
// Takes a decoded package a piece at a time, in order; false stops the
// decode.
using PackageWriter = std::function<bool(QByteArrayView piece)>;
// The same as decode(), the package handed to `write` in pieces of up to a
// megabyte instead of kept in `package`, so that the package itself is
// never held: a decode holds a few windows of its stages and one piece.
// `write` may have taken pieces of a file that fails later, so what it
// writes must be undone then (a temporary file) or be only compared.
// Stopped once `write` refuses a piece too.
Content decodeInPieces(Source &source, const PackageWriter &write, qsizetype maxSize = -1, std::stop_token stop = {});
// The same from bytes in memory, which it lets go once their last stage is
// read.
Content decodeInPieces(QByteArray uz, const PackageWriter &write, qsizetype maxSize = -1,
                       std::stop_token stop = {});
// The most symbols the Huffman stage holds in a ".uz" of `signature` of a
// package of `packageSize` bytes: the package through the first RLE (at
// most six bytes for every five), BWT (13 bytes more a block, cut every
// 0x40000 bytes as the game's compressor and this writer cut) and, for 5678,
// the second RLE.
qint64 maxHuffmanTotal(qint64 packageSize, Signature signature);
// The most bytes a ".uz" of a package of `packageSize` bytes takes, of
// either signature, whatever its code tree (codes of up to 255 bits) and
// with a stored name of up to 32,767 characters.
qint64 maxFileSize(qint64 packageSize);

// The refusal of a .uz of `fileSize` bytes, larger than one of a package of
// `maxSize` bytes can be (TooLarge).
Failure fileTooLarge(qint64 fileSize, qint64 maxSize);

// Packages larger than this are not encoded (the format counts in 32 bits).
inline constexpr qsizetype MaxPackageSize = qsizetype(1) << 30;

// How an encode goes about it.
struct EncodeOptions
{
    Signature signature = Signature::S1234;
    // Once requested, by any thread, the encode stops within a block's work
    // and makes nothing.
    std::stop_token stop;
    // Told how far finish() is, in bytes of the package, each stage's share
    // as its work goes: rising as the blocks are sorted and as they go
    // through MTF, then the whole package once the file is made. Called on
    // the thread that calls finish(), twice a block at most; never after a
    // stop.
    std::function<void(qint64 done)> progress;
};

// A ".uz" of a package handed over a piece at a time, as it is read: the
// first stage is done as the pieces come, so the package itself is never
// held. Its blocks are coded on idle cores too (uz::parallel); the file is
// the same whatever took part.
class Encoder
{
public:
    // `expectedSize`, when known, is the package's size: room is reserved once.
    explicit Encoder(EncodeOptions options = {}, qint64 expectedSize = -1);
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // Takes the next piece of the package; false, taking nothing more, once
    // the package would pass MaxPackageSize.
    bool add(QByteArrayView piece);
    // The bytes taken so far.
    qint64 packageSize() const;
    bool tooLarge() const;
    // The whole ".uz", storing `storedName` (see encode()); empty when the
    // package is too large or the encode was stopped. Once only.
    QByteArray finish(const QString &storedName);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A ".uz" of `package` that stores `storedName` (a file name without
// directories: 8-bit text when it is all ASCII, UTF-16 otherwise). Empty for
// a package over MaxPackageSize.
QByteArray encode(QByteArrayView package, const QString &storedName,
                  Signature signature = Signature::S1234);

// The name a ".uz" of the file `fileName` (without directories) stores, as
// the game's own compressor on this system stores it, so that the game's
// decompressor here writes the file back under the same name: on Windows
// the name itself; elsewhere each byte of the name as the file system holds
// it (UTF-8) taken as one character of the Windows code page 1252.
QString storedNameOf(const QString &fileName);

} // namespace uz
