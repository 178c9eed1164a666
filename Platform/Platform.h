#pragma once

#include <memory>
#include <typeindex>

// The one seam through which the app reaches OS services. The app installs the
// Linux backends at start-up (Platform/Linux/InstallLinux.h); tests install fakes.
// A service nobody installed answers through its interface's `unavailable()`
// backend, which reports the service as missing instead of crashing.
//
// Every service interface T provides:
//     static std::shared_ptr<T> unavailable();
namespace Platform {

namespace detail {
std::shared_ptr<void>& slot(std::type_index type);
}

template <class T>
void install(std::shared_ptr<T> service)
{
    detail::slot(typeid(T)) = std::move(service);
}

template <class T>
T& get()
{
    auto& s = detail::slot(typeid(T));
    if (!s)
        s = T::unavailable();
    return *static_cast<T*>(s.get());
}

template <class T>
std::shared_ptr<T> shared()
{
    get<T>();
    return std::static_pointer_cast<T>(detail::slot(typeid(T)));
}

// Drops every installed service; tests call it between cases.
void reset();

} // namespace Platform
