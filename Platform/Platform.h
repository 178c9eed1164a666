#pragma once

#include <memory>
#include <typeindex>

// The one seam through which the app reaches OS services. The app installs the Linux backends
// at start-up (Platform/Linux/InstallLinux.h); tests install fakes. A service nobody installed
// answers through its interface's `unavailable()` backend, which reports the service as missing
// instead of crashing.
//
// Every service interface T provides:
//     static std::shared_ptr<T> unavailable();
//
// The registry's own storage is never destroyed: a backend may hold a thread, a timer or a
// D-Bus connection, none of which can be let go while the process exits (Qt's threads are gone
// by then). The app lets go of them with reset() while its application object still exists.
namespace Platform {

namespace detail {
// The place of the service of `type`; empty until one is installed or first asked for.
std::shared_ptr<void>& slot(std::type_index type);
// The place of `type` was filled just now: reset() drops the newest first.
void filled(std::type_index type);
} // namespace detail

template <class T> void install(std::shared_ptr<T> service)
{
    detail::slot(typeid(T)) = std::move(service);
    detail::filled(typeid(T));
}

template <class T> T& get()
{
    auto& s = detail::slot(typeid(T));
    if (!s) {
        s = T::unavailable();
        detail::filled(typeid(T));
    }
    return *static_cast<T*>(s.get());
}

template <class T> std::shared_ptr<T> shared()
{
    get<T>();
    return std::static_pointer_cast<T>(detail::slot(typeid(T)));
}

// Drops every service, the one installed (or first asked for) last first, since a backend may
// lean on those made before it; what a service's end asks for meanwhile goes too. Tests call it
// between cases; the app once its event loop has ended, after its controllers are gone.
void reset();

} // namespace Platform
