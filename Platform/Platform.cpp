#include "Platform/Platform.h"

#include <map>

namespace Platform {
namespace {
std::map<std::type_index, std::shared_ptr<void>>& services()
{
    static std::map<std::type_index, std::shared_ptr<void>> s;
    return s;
}
} // namespace

std::shared_ptr<void>& detail::slot(std::type_index type)
{
    return services()[type];
}

void reset()
{
    services().clear();
}

} // namespace Platform
