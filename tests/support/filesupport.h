#pragma once

#include <QByteArray>
#include <QString>

// What tests of the widget-free core share.
namespace testsupport {

// Writes `bytes` to `path`, creating folders on the way; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace testsupport
