#pragma once

#include "uz/uzcodec.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stop_token>

class QFile;

// .uz files on disk: the codec itself opens no file.
namespace uzfile {

// An open file read by a decode, a piece at a time as its stages get to it
// (uz::Source): open it with platform::openRegularFile(), so that nothing
// but a regular file is read. Its failure says "cannot read the .uz" and
// why.
class FileSource : public uz::Source
{
public:
    explicit FileSource(QFile &file)
        : m_file(file)
    {
    }
    qsizetype read(char *into, qsizetype max) override;
    qint64 size() const override;
    uz::Failure failure() const override;

private:
    QFile &m_file;
};

// uz::decode() of a file, read a piece at a time as it is decoded; Io when
// it can't be read. Only a regular file is read, never waiting on anything
// else: a FIFO, a socket, a device or a folder is refused with what it is.
// With `maxSize` >= 0, a file larger than uz::maxFileSize(maxSize) is
// refused before it is read.
uz::Content decodeFile(const QString &path, qsizetype maxSize = -1);

// Writes a ".uz" of `package` that stores `storedName` (uz::encode()) to
// `uzPath`, whole or not at all (files::writeWhole()). False with `error`
// set when it can't.
bool writeFile(const QString &uzPath, QByteArrayView package, const QString &storedName,
               QString *error = nullptr, uz::Signature signature = uz::Signature::S1234);

// Whether a ".uz" decodes exactly to its package.
struct Proof
{
    enum Outcome {
        Matches,
        Missing,    // no .uz at that path
        Unreadable, // the .uz or the package can't be read: `reason` says why
        Corrupt,    // not a ".uz" the reader takes: `reason` is the reader's error
        Differs,    // a valid ".uz" of something else: `reason` says how it differs
        Stopped,    // told to stop before it was decided
    };
    Outcome outcome = Missing;
    QString reason;
    qint64 uzSize = -1; // the .uz's size in bytes, -1 when it is missing or can't be read
    // The size in bytes of the package it was compared with (which may have
    // changed since it was last looked at), -1 when the package wasn't opened.
    qint64 packageSize = -1;
    // The .uz's signature and the name it stores, as decoded; known once it
    // decoded whole (Matches, and Differs when it is a .uz of other
    // contents), else the defaults.
    uz::Signature signature = uz::Signature::S1234;
    QString storedName;
};

// Decodes `uzPath` and compares the result with the file `packagePath`.
// Compares the package as it is decoded, a piece at a time (uz::decodeInPieces()),
// reading the .uz a piece at a time too, so that it holds a few windows of
// the stages, never either file whole; decoding stops at the package's size,
// and a .uz with bytes after its data is Corrupt, never read to its end. Reads
// only regular files, and never waits on anything else at either path: a
// FIFO, a socket, a device or a folder there is Unreadable, the reason
// saying what it is. Once `stop` is requested it stops soon: Stopped.
// `progress` is told the bytes compared so far as each piece is, on the
// calling thread.
Proof verify(const QString &uzPath, const QString &packagePath, std::stop_token stop = {},
             const std::function<void(qint64 compared)> &progress = {});

// Whether the name a .uz stores is its package's, as the game's
// decompressor takes it: the name itself, or what a compressor on Linux
// makes of it (each byte of its UTF-8 one character: the game's own takes
// them as Latin-1, Gromble's as the decompressor reads them back); in other
// letters only where file names ignore case.
bool storesNameOf(const QString &stored, const QString &packageName);

} // namespace uzfile
