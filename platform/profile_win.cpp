#include "platform/profile.h"

#include <QDir>

#include <windows.h>

namespace platform {

QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &defaultValue)
{
    char buffer[2048];
    GetPrivateProfileStringA(section.toLocal8Bit().constData(), key.toLocal8Bit().constData(),
                             defaultValue.toLocal8Bit().constData(), buffer, sizeof buffer,
                             QDir::toNativeSeparators(path).toLocal8Bit().constData());
    return QString::fromLocal8Bit(buffer);
}

bool writeProfileString(const QString &path, const QString &section, const QString &key,
                        const QString &value, QString *error)
{
    if (WritePrivateProfileStringA(section.toLocal8Bit().constData(),
                                   key.toLocal8Bit().constData(),
                                   value.toLocal8Bit().constData(),
                                   QDir::toNativeSeparators(path).toLocal8Bit().constData()))
        return true;
    const DWORD code = GetLastError();
    if (error)
        *error = qt_error_string(int(code));
    return false;
}

} // namespace platform
