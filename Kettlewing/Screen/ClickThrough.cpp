#include "Kettlewing/Screen/ClickThrough.h"

#include <QWidget>

namespace ClickThrough {
void setUp(QWidget* window)
{
    // Bypassing the window manager keeps the window where it is put, above panels and on every
    // workspace; passing input through gives it an empty input shape, so clicks go beneath.
    window->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
}
} // namespace ClickThrough
