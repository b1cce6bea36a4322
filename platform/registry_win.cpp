#include "platform/registry.h"

#include <QByteArray>

#include <windows.h>

namespace platform {
namespace {

class WindowsRegistry final : public Registry
{
public:
    std::optional<QString> machineString(const QString &key, const QString &name) const override
    {
        QString path = key;
        while (path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        // The game is a 32-bit program: its installer's entries live in the
        // 32-bit view of the registry, which is what a 32-bit reader sees.
        HKEY handle = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.toLocal8Bit().constData(), 0,
                          KEY_QUERY_VALUE | KEY_WOW64_32KEY, &handle)
            != ERROR_SUCCESS)
            return std::nullopt;
        const QByteArray valueName = name.toLocal8Bit();
        QString result;
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(handle, valueName.constData(), nullptr, &type, nullptr, &size)
                == ERROR_SUCCESS
            && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            QByteArray data(qsizetype(size) + 1, '\0');
            DWORD got = size;
            if (RegQueryValueExA(handle, valueName.constData(), nullptr, &type,
                                 reinterpret_cast<BYTE *>(data.data()), &got)
                == ERROR_SUCCESS) {
                // The stored text need not end with a NUL; stop at the first one.
                data.truncate(qsizetype(got));
                const qsizetype nul = data.indexOf('\0');
                if (nul >= 0)
                    data.truncate(nul);
                result = QString::fromLocal8Bit(data);
            }
        }
        RegCloseKey(handle);
        return result;
    }
};

} // namespace

Registry &systemRegistry()
{
    static WindowsRegistry registry;
    return registry;
}

} // namespace platform
