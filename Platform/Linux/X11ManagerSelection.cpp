/*
 * Tells whether a per-screen X selection has an owner and reports when that may have changed.
 * owned asks once over a short-lived connection; watch keeps a connection open until its token is
 * dropped and passes XFixes events to the callback through a socket notifier. Both form the
 * selection's name from the prefix and the default screen of the display.
 */
#include "Platform/Linux/X11ManagerSelection.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {
xcb_atom_t managerSelection(xcb_connection_t* c, const char* prefix, int screen)
{
    // The prefix "_NET_WM_CM_S" on screen 0 gives "_NET_WM_CM_S0".
    const std::string name = prefix + std::to_string(screen);
    auto* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t out = atom ? atom->atom : xcb_atom_t(XCB_NONE);
    std::free(atom);
    return out;
}

struct SelectionWatch {
    xcb_connection_t* connection = nullptr;
    quint8 fixesEvent = 0;
    std::function<void()> changed;
    std::unique_ptr<QSocketNotifier> notifier;

    ~SelectionWatch()
    {
        // The notifier has to stop watching the descriptor before xcb_disconnect closes it.
        notifier.reset();
        if (connection) xcb_disconnect(connection);
    }

    void drain()
    {
        // However many notifications are waiting, the callback runs once, after the queue is
        // empty.
        bool owner = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
            // The server assigns an extension's event numbers at run time, hence the base read in
            // watch.
            if ((e->response_type & 0x7f) == fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) owner = true;
            std::free(e);
        }
        // The socket of a broken connection can stay readable, and the notifier would then fire
        // without end.
        if (xcb_connection_has_error(connection)) notifier->setEnabled(false);
        if (owner && changed) changed();
    }
};
} // namespace

bool X11ManagerSelection::owned(const QByteArray& display, const char* prefix)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t atom = managerSelection(c, prefix, screen);
        if (atom != XCB_NONE) {
            auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
    }
    // xcb_connect returns an object even when it fails, and that has to be released as well.
    xcb_disconnect(c);
    return owned;
}

std::shared_ptr<void> X11ManagerSelection::watch(const QByteArray& display, const char* prefix,
                                                 std::function<void()> changed)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    auto watch = std::make_shared<SelectionWatch>();
    // Handed over before the error check, so that the destructor closes the connection on each
    // early return.
    watch->connection = c;
    if (xcb_connection_has_error(c)) return {};
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!fixes || !fixes->present) return {};
    // XFixes expects the client to announce its version before it makes other requests.
    auto* version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
    const bool ok = version && version->major_version >= 1;
    std::free(version);
    const xcb_atom_t atom = managerSelection(c, prefix, screen);
    if (!ok || atom == XCB_NONE) return {};
    watch->fixesEvent = fixes->first_event;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The root must belong to the same screen whose number is in the selection's name; a number
    // past the last screen ends in an empty token.
    for (int i = 0; it.rem && i < screen; ++i)
        xcb_screen_next(&it);
    if (!it.rem) return {};
    // Covers a new owner as well as one that goes away by closing its window or its connection.
    // The callback isn't told which it was; owned gives the present state.
    xcb_xfixes_select_selection_input(c, it.data->root, atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    watch->changed = std::move(changed);
    watch->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    SelectionWatch* self = watch.get();
    QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, [self] { self->drain(); });
    return watch;
}
