#include "platform/profile.h"
#include "platform/ansi.h"
#include "platform/inifile.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>

#include <windows.h>

namespace platform {
namespace {

// What stands at `path` when it is something other than a regular file (a
// folder, a device, a pipe), which is neither read nor written; empty for a
// file or nothing at all.
QString notAFile(const QString &path, QString *why = nullptr)
{
    QFile file(path);
    QString whatItIs;
    openRegularFile(file, &whatItIs, why);
    return whatItIs;
}

} // namespace

QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &defaultValue)
{
    // A name the ANSI code page can't hold exactly would read another file
    // or key: it is not read at all.
    const std::optional<QByteArray> file = toAnsi(QDir::toNativeSeparators(path));
    const std::optional<QByteArray> sectionName = toAnsi(section);
    const std::optional<QByteArray> keyName = toAnsi(key);
    if (!file || !sectionName || !keyName || !notAFile(path).isEmpty())
        return defaultValue;
    char buffer[2048];
    GetPrivateProfileStringA(sectionName->constData(), keyName->constData(),
                             defaultValue.toLocal8Bit().constData(), buffer, sizeof buffer,
                             file->constData());
    return QString::fromLocal8Bit(buffer);
}

bool writeProfileString(const QString &path, const QString &section, const QString &key,
                        const QString &value, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const std::optional<QByteArray> file = toAnsi(QDir::toNativeSeparators(path));
    if (!file)
        return fail(QStringLiteral("Its name holds characters the system's code page lacks"));
    const std::optional<QByteArray> sectionName = toAnsi(section);
    const std::optional<QByteArray> keyName = toAnsi(key);
    const std::optional<QByteArray> ansiValue = toAnsi(value);
    if (!sectionName || !keyName || !ansiValue)
        return fail(QStringLiteral("The value of %1 holds characters the system's code page lacks").arg(key));
    // Written raw, a line break would start a line, or a section, of its own.
    if (!ini::fitsOnOneLine(*ansiValue))
        return fail(QStringLiteral("The value of %1 holds a line break").arg(key));
    if (QString why; !notAFile(path, &why).isEmpty())
        return fail(why);
    if (WritePrivateProfileStringA(sectionName->constData(), keyName->constData(),
                                   ansiValue->constData(), file->constData()))
        return true;
    return fail(qt_error_string(int(GetLastError())));
}

} // namespace platform
