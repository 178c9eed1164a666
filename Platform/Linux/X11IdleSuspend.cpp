#include "Platform/Linux/X11IdleSuspend.h"

#include "Platform/Linux/SessionType.h"

#include <cstdlib>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace {
// The suspension belongs to this connection: the server lifts it by itself when the
// connection closes, also after a crash. DPMS is global and is put back by hand.
struct Suspension {
    xcb_connection_t* c = nullptr;
    bool dpmsWasEnabled = false;

    ~Suspension()
    {
        if (!c) return;
        if (dpmsWasEnabled) xcb_dpms_enable(c);
        xcb_screensaver_suspend(c, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
};

bool present(xcb_connection_t* c, xcb_extension_t* ext)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, ext);
    return data && data->present;
}
} // namespace

std::shared_ptr<void> X11IdleSuspend::hold(const QByteArray& display)
{
    if (display.isEmpty() && SessionType::isWayland()) return nullptr;
    auto s = std::make_shared<Suspension>();
    s->c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(s->c)) {
        xcb_disconnect(s->c);
        s->c = nullptr;
        return nullptr;
    }
    if (!present(s->c, &xcb_screensaver_id)) return nullptr;
    auto* version =
        xcb_screensaver_query_version_reply(s->c, xcb_screensaver_query_version(s->c, 1, 1), nullptr);
    const bool canSuspend =
        version && (version->server_major_version > 1 ||
                    (version->server_major_version == 1 && version->server_minor_version >= 1));
    std::free(version);
    if (!canSuspend) return nullptr;
    xcb_screensaver_suspend(s->c, 1);

    if (present(s->c, &xcb_dpms_id)) {
        std::free(xcb_dpms_get_version_reply(s->c, xcb_dpms_get_version(s->c, 1, 1), nullptr));
        auto* info = xcb_dpms_info_reply(s->c, xcb_dpms_info(s->c), nullptr);
        if (info && info->state) {
            xcb_dpms_disable(s->c);
            s->dpmsWasEnabled = true;
        }
        std::free(info);
    }
    // A round trip, so the server has done both before the caller says the display is held.
    auto* reply = xcb_get_input_focus_reply(s->c, xcb_get_input_focus(s->c), nullptr);
    if (!reply) return nullptr;
    std::free(reply);
    return s;
}
