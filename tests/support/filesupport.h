#pragma once

#include <QByteArray>
#include <QString>

// What tests of the widget-free core share.
namespace testsupport {

// Writes `bytes` to `path`, creating folders on the way; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);

// `text` in UTF-16 behind its byte order mark, as a Windows editor saves it.
QByteArray utf16WithMark(const QString &text, bool bigEndian);

} // namespace testsupport
