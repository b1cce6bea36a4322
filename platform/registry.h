#pragma once

#include <QString>

#include <optional>

namespace platform {

// The system's registry, read only.
class Registry
{
public:
    virtual ~Registry() = default;

    // The string value `name` of `key` under HKEY_LOCAL_MACHINE; a leading "\"
    // in `key` means from the root. The key is opened for reading, never
    // created. nullopt when the key can't be opened; empty when the value is
    // missing or holds something other than a string.
    virtual std::optional<QString> machineString(const QString &key, const QString &name) const = 0;
};

// The real one: the Windows registry; elsewhere there is none, and no key opens.
Registry &systemRegistry();

} // namespace platform
