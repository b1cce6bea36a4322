/*
 * A registry without any keys, for platforms that have none.
 */
#include "platform/registry.h"

namespace platform {
namespace {
class NoRegistry final : public Registry
{
public:
    std::optional<QString> machineString(const QString &, const QString &) const override
    {
        // An empty string would mean that the key had opened.
        return std::nullopt;
    }
};
} // namespace

Registry &systemRegistry()
{
    static NoRegistry registry;
    return registry;
}

} // namespace platform
