#include "Kettlewing/Core/SharedObjects.h"

#include <vector>

namespace {
std::vector<QPointer<QObject>>& kept()
{
    // Never destroyed: what is still kept when the process exits stays where it is.
    static auto* objects = new std::vector<QPointer<QObject>>;
    return *objects;
}
} // namespace

void SharedObjects::keep(QObject* object)
{
    kept().emplace_back(object);
}

void SharedObjects::destroyAll()
{
    auto& objects = kept();
    while (!objects.empty()) {
        const QPointer<QObject> newest = objects.back();
        objects.pop_back();
        delete newest.data();
    }
}
