#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The program's own INI reader and writer, portable, reading and writing one
// key at a time the way the Windows profile functions do for what the
// program keeps in its settings file and what a user may add by hand:
// - section and key names match ignoring (ASCII) case, blanks around names
//   and values don't count;
// - one pair of matching quotes (' or ") around a value is removed;
// - a line whose first non-blank character is ";" is a comment;
// - a value ends at a NUL byte, as the C string the Windows functions return;
// - in a section or key named twice, the first one wins;
// - LF, CRLF and CR files read alike, the last line may lack its break.
// - a file that starts with a byte order mark of UTF-8, UTF-16 LE or UTF-16 BE
//   is read in that encoding and written back in it, mark included;
//   everything else is 8-bit text in the system's code page.
// Names and values given and returned are in the system's code page.
namespace ini {

// The longest value read, as with the Windows functions and a buffer of 2048.
constexpr qsizetype MaxValueLength = 2047;

// The value of `key` in `section` of the INI text `text`; nullopt when the
// section or the key is missing, or the key's line has no "=".
std::optional<QByteArray> value(const QByteArray &text, const QByteArray &section,
                                const QByteArray &key);

// `text` with `key` of `section` set to `value`. Only the key's line changes;
// everything else stays byte for byte. A missing key goes after the last key
// of its section, a missing section at the end. New lines end like the text's
// first line, or with `newline` when it has none.
QByteArray withValue(const QByteArray &text, const QByteArray &section, const QByteArray &key,
                     const QByteArray &value, const QByteArray &newline);

// How a file's text is stored: its byte order mark, or none.
enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

// The encoding of the file content `bytes`, by its byte order mark.
Encoding encodingOf(const QByteArray &bytes);

// Reads one value from the file at `path`: nullopt as above, and when the file
// can't be read or is no regular file (a FIFO is never waited on).
std::optional<QByteArray> readFile(const QString &path, const QByteArray &section,
                                   const QByteArray &key);

// The bytes this thread's reads and writes of INI text have searched through
// so far (for line breaks, brackets, "=" and NULs). Each line is searched
// within its own bounds, so that a read or a write searches no more than a
// few times the text's size, however its lines are shaped.
quint64 bytesSearched();

// False for a value that can't be stored on one line: a line break would end
// it early and start a line of its own (another key, another section).
bool fitsOnOneLine(const QByteArray &value);

// Sets one value in the file at `path`, creating the file when it is missing.
// The new file is written completely beside the old one, flushed and renamed
// over it, keeping the old file's permissions, so that the file is never seen
// half written; where the folder takes no new file (a writable file in a
// read-only folder), the file is written in place instead. Nothing is
// written when the value is already there. Returns
// false with the reason in `error` when the file can't be read or written,
// is no regular file (a FIFO, a device, a folder, which stay as they are), or
// the value doesn't fit on one line (the file is then left as it was).
bool writeFile(const QString &path, const QByteArray &section, const QByteArray &key,
               const QByteArray &value, QString *error = nullptr);

} // namespace ini
