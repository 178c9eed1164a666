#pragma once

#include "Platform/KeyActivity.h"

#include <QByteArray>
#include <memory>

// Raw key presses of the X server through XInput 2, on a connection of its own that lives
// while a watch is held. Keeps the time of the last press only: key codes are never read.
class X11KeyActivity : public KeyActivity {
public:
    explicit X11KeyActivity(QByteArray display = {});
    ~X11KeyActivity() override;
    std::shared_ptr<void> watch() override;
    std::optional<double> secondsSinceKeyDown() override;

private:
    struct Listener;
    QByteArray m_display;
    std::weak_ptr<Listener> m_listener;
};
