/*
 * Provides a LocalAddress that always reports none, so callers hold an object instead of null.
 */
#include "Platform/LocalAddress.h"

namespace {
class NoLocalAddress : public LocalAddress {
public:
    std::optional<QString> address() const override { return std::nullopt; }
};
} // namespace

std::shared_ptr<LocalAddress> LocalAddress::unavailable()
{
    return std::make_shared<NoLocalAddress>();
}
