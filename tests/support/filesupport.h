#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What tests of the widget-free core share.
namespace testsupport {

// Writes `bytes` to `path`, creating folders on the way; false on failure.
// Then `why`, when given, names the file or folder that couldn't be made
// and gives the system's reason, for the test's failure message:
//     QString why;
//     QVERIFY2(testsupport::writeFile(path, bytes, &why), qPrintable(why));
bool writeFile(const QString &path, const QByteArray &bytes, QString *why = nullptr);

// Makes the folder `path` and those above it that are missing; false on
// failure, with `why` as for writeFile.
bool makePath(const QString &path, QString *why = nullptr);

// Writes `bytes` to `path` followed by zeros up to `size` bytes, the zeros
// as a hole the file system keeps without storing them (a file of
// gigabytes that takes no room). False, with `why` saying so, where the file
// system would store them (or on Windows, whose files hold no hole unless
// asked to): the test skips then. The file is removed again on failure.
bool writeSparseFile(const QString &path, const QByteArray &bytes, qint64 size, QString *why = nullptr);

// `text` in UTF-16 behind its byte order mark, as a Windows editor saves it.
QByteArray utf16WithMark(const QString &text, bool bigEndian);

// Every file under `dir`, hidden ones too, by its path from there, sorted:
// what a test compares before and after to see what was written.
QStringList filesUnder(const QString &dir);

} // namespace testsupport
