#pragma once

#include <QObject>
#include <QPointer>

// The app's one-of-a-kind controllers, each class's `shared()`: made at their first use and
// destroyed together by destroyAll(), which the app calls once its event loop has ended, while
// the application object and the platform services still exist. A controller holds windows,
// timers, threads and D-Bus connections, and none of those may wait for the process's exit to
// go (Qt's D-Bus thread has ended by then), so no static owns one:
//
//     Zones& Zones::shared()
//     {
//         static QPointer<Zones> zones;
//         return SharedObjects::one(zones, [] { return new Zones(installedServices()); });
//     }
namespace SharedObjects {

// Takes `object` to destroy in destroyAll().
void keep(QObject* object);

// The object `kept` points at; made by `make` (which returns a new object without a parent)
// and kept when there is none yet, or none since destroyAll().
template <class T, class Make> T& one(QPointer<T>& kept, Make make)
{
    if (!kept) {
        T* made = make();
        keep(made);
        kept = made;
    }
    return *kept;
}

// Destroys every kept object, the newest first, since a controller leans on those made before
// it; objects made while they go are destroyed too.
void destroyAll();

} // namespace SharedObjects
