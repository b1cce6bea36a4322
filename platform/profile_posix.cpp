/*
 * Reads and writes single INI values, passing section, key and value to the ini functions as local
 * 8-bit bytes.
 */
#include "platform/profile.h"

#include "platform/inifile.h"

namespace platform {

QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &defaultValue)
{
    const auto value = ini::readFile(path, section.toLocal8Bit(), key.toLocal8Bit());
    // The default replaces only a missing result: an empty string that was read comes back empty.
    return value ? QString::fromLocal8Bit(*value) : defaultValue;
}

bool writeProfileString(const QString &path, const QString &section, const QString &key,
                        const QString &value, QString *error)
{
    return ini::writeFile(path, section.toLocal8Bit(), key.toLocal8Bit(), value.toLocal8Bit(),
                          error);
}

} // namespace platform
