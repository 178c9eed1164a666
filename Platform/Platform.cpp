#include "Platform/Platform.h"

#include <algorithm>
#include <map>
#include <vector>

namespace Platform {
namespace {
struct Registry {
    std::map<std::type_index, std::shared_ptr<void>> services;
    // Filled places, oldest first.
    std::vector<std::type_index> order;
};

Registry& registry()
{
    // Made once and never destroyed: see Platform.h.
    static Registry* r = new Registry;
    return *r;
}
} // namespace

std::shared_ptr<void>& detail::slot(std::type_index type)
{
    return registry().services[type];
}

void detail::filled(std::type_index type)
{
    auto& order = registry().order;
    std::erase(order, type);
    order.push_back(type);
}

void reset()
{
    Registry& r = registry();
    while (!r.order.empty()) {
        const std::type_index newest = r.order.back();
        r.order.pop_back();
        const auto it = r.services.find(newest);
        if (it == r.services.end()) continue;
        std::shared_ptr<void> service = std::move(it->second);
        r.services.erase(it);
        // Outside the map: its end may ask the registry for another service.
        service.reset();
    }
    r.services.clear();
}

} // namespace Platform
