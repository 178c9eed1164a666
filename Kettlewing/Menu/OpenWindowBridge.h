#pragma once

#include <QString>
#include <functional>

// Lets code outside the views open a window by its identifier ("settings", "welcome").
// The tray icon sets it when it first shows.
struct OpenWindowBridge {
    static std::function<void(const QString& id)>& action()
    {
        static std::function<void(const QString&)> a;
        return a;
    }
};
