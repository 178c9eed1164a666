#pragma once

#include <memory>

// How the desktop wants the app to look and move.
class Appearance {
public:
    virtual ~Appearance() = default;
    // True when the user turned animations off on this desktop; views then change at once.
    // Read each time a view is about to animate, so a change counts at once; false when the
    // desktop says nothing.
    virtual bool reduceMotion() const = 0;

    static std::shared_ptr<Appearance> unavailable();
};
