#include "Platform/Linux/X11Compositing.h"

#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

bool X11Compositing::active()
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &screen);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        auto* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.data()), nullptr);
        if (atom && atom->atom != XCB_NONE) {
            auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}
