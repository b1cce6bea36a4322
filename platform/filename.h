#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

// File names as the file system hands them over. On Linux a name is bytes,
// mostly UTF-8 text but not always (a disk from an old system, a bad copy);
// a QString can't hold such bytes, and a name decoded with a stand-in
// character names another file. So each byte that is no UTF-8 text is kept
// as a mark of its own, and the program refuses such a name where it would
// use it, saying why.
namespace platform {

// `bytes` as text: UTF-8, strictly (no overlong forms, no surrogates);
// every byte outside a valid sequence becomes the unpaired surrogate
// U+DC80 to U+DCFF, which no valid UTF-8 produces.
QString decodeFileName(const QByteArray &bytes);

// Whether `name` holds a byte that decodeFileName() could not read as text.
bool hasUndecodedBytes(const QString &name);

// `name` for people to read: each undecoded byte shown as U+FFFD.
QString shownFileName(const QString &name);

// The local file a dropped address names, in the platform's own spelling;
// empty for an address that is no local file.
QString localFileOf(const QUrl &url);

// How this system compares file names: Windows ignores their letter case;
// elsewhere DM-Deck.unr and dm-deck.unr are two files.
#ifdef Q_OS_WIN
inline constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseSensitive;
#endif

// `name` (or a path) as a key that two names of one file share by the rule
// of FileNameCase: case folded where case is ignored, else as it is.
QString fileNameKey(const QString &name);

} // namespace platform
