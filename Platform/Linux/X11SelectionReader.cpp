/*
 * Fetches the clipboard from whichever X client owns it, acting as the requestor in a selection
 * transfer: the owner is asked to write one form at a time into a property of a hidden window, and
 * the value is read back from there. read() opens a connection for the single call, lists the
 * targets, takes the first text form that answers, then the HTML, and names the owner last. Every
 * conversion goes through the same window and property, so they must run strictly one after
 * another. Events that a wait doesn't want are thrown away.
 */
#include "Platform/Linux/X11SelectionReader.h"

#include "Platform/Linux/XcbReply.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Creates the atom when the server doesn't know the name yet (the 0 is only_if_exists), so
// XCB_ATOM_NONE means the request itself failed. Each call costs a round trip.
xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    Freed<void> f{r};
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The next event `wanted` accepts, or nullptr once the deadline passed or the connection broke.
template <class F>
xcb_generic_event_t* waitFor(xcb_connection_t* c, SteadyClock::time_point deadline, F wanted)
{
    // The caller owns the event returned and must free it.
    for (;;) {
        // The queue is emptied before poll() sleeps: xcb may have read events off the socket while
        // it waited for some reply, and the socket would not turn readable again for those.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if (wanted(e)) return e;
            std::free(e);
        }
        if (xcb_connection_has_error(c)) return nullptr;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        // Whole milliseconds only: 0.6 ms left counts as 0 and ends the wait. This test also keeps
        // a negative timeout from poll(), which would take it as forever.
        if (left <= 0) return nullptr;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, int(left));
    }
}

// Borrows the connection and window; read() fills in every atom before the first conversion and
// closes both itself.
struct Reader {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, property = 0, incr = 0;
    int timeoutMs = 1000;

    // none covers a refusal, a timeout and a broken connection alike; tooLarge means the owner did
    // answer, but with more than the limit.
    enum class Outcome { ok, none, tooLarge };

    // The selection converted to `target`, at most `maxBytes` long.
    Outcome convert(xcb_atom_t target, qsizetype maxBytes, QByteArray& out, xcb_atom_t* type = nullptr)
    {
        out.clear();
        // Clears what an earlier conversion may have left, so that it can't be taken for this
        // answer.
        xcb_delete_property(c, window, property);
        xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(c);
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        xcb_generic_event_t* e = waitFor(c, deadline, [](xcb_generic_event_t* e) {
            return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        });
        if (!e) return Outcome::none;
        const xcb_atom_t answered = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
        std::free(e);
        // An owner that can't supply the target answers with no property.
        if (answered == XCB_ATOM_NONE) return Outcome::none;

        // The request counts in 4-byte units, and the 2 extra let a value just over the limit show
        // itself. With maxBytes 10 this asks for 4 units, 16 bytes: 12 bytes of text arrive whole
        // and fail the size check, while 20 bytes leave 4 in bytes_after. The cap keeps the count
        // within 32 bits even when turned into bytes.
        const uint32_t words = uint32_t(std::min<qsizetype>(maxBytes / 4 + 2, 0x3fffffff));
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr);
        Freed<void> f{r};
        if (!r) return Outcome::none;
        // For an incremental transfer this is INCR, not the type of the data that follows.
        if (type) *type = r->type;
        if (r->type != incr) {
            xcb_delete_property(c, window, property);
            xcb_flush(c);
            if (r->bytes_after > 0) return Outcome::tooLarge;
            out = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                             xcb_get_property_value_length(r) * (r->format / 8));
            if (out.size() > maxBytes) return Outcome::tooLarge;
            return Outcome::ok;
        }
        // INCR: each chunk is put in the property; deleting it asks for the next; an empty one ends.
        bool tooLarge = false;
        // Deleting the INCR marker tells the owner to begin. The notice for the marker itself was
        // already dropped while waiting for the selection event, so the next new value is the
        // first chunk.
        xcb_delete_property(c, window, property);
        xcb_flush(c);
        for (;;) {
            // The deadline starts afresh for each chunk, so a long transfer may take far more than
            // timeoutMs as long as the owner keeps going.
            xcb_generic_event_t* n = waitFor(
                c, SteadyClock::now() + std::chrono::milliseconds(timeoutMs), [this](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                    auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    // Our own deletions raise property events too, with the state "deleted"; those
                    // must not pass for a chunk.
                    return p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
                });
            if (!n) return Outcome::none;
            std::free(n);
            // Reads and deletes in one request (the 1), which also asks the owner for the next
            // chunk.
            xcb_get_property_reply_t* chunk = xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
                nullptr);
            Freed fc{chunk};
            if (!chunk) return Outcome::none;
            xcb_flush(c);
            const int length = xcb_get_property_value_length(chunk) * (chunk->format / 8);
            if (length == 0) return tooLarge ? Outcome::tooLarge : Outcome::ok;
            // Past the limit the chunks are still taken, and dropped: an owner left halfway
            // through a transfer may answer no one else until it gives up.
            if (tooLarge || out.size() + length > maxBytes) {
                // Stays set to the end. With a limit of 100 and chunks of 60, 60 and 60, the
                // second would make 120 and empties the buffer; the third would fit in it again
                // but must not be kept.
                tooLarge = true;
                out.clear();
                continue;
            }
            out.append(static_cast<const char*>(xcb_get_property_value(chunk)), length);
        }
    }

    // Fills `atoms` in step with the names returned: the same index means the same target. Both
    // stay empty when the owner gives no list, or one that isn't of type ATOM, which includes a
    // list sent by INCR.
    QStringList targets(std::vector<xcb_atom_t>& atoms)
    {
        QByteArray bytes;
        xcb_atom_t type = 0;
        if (convert(intern(c, "TARGETS"), 64 * 1024, bytes, &type) != Outcome::ok || type != XCB_ATOM_ATOM)
            return {};
        const auto* list = reinterpret_cast<const xcb_atom_t*>(bytes.constData());
        const size_t n = size_t(bytes.size()) / sizeof(xcb_atom_t);
        // All the name requests go out before the first reply is awaited, so a long list costs
        // about one round trip rather than one per target.
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (size_t i = 0; i < n; ++i) {
            atoms.push_back(list[i]);
            cookies.push_back(xcb_get_atom_name(c, list[i]));
        }
        QStringList names;
        for (auto cookie : cookies) {
            xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, cookie, nullptr);
            Freed<void> f{r};
            // A failed lookup still adds an empty name, or the later names would point at the
            // wrong atoms.
            names << (r ? QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r))
                        : QString());
        }
        return names;
    }
};

// One 32-bit value of a window's property; 0 when it has none of that type.
uint32_t cardinalOf(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1), nullptr);
    Freed<void> f{r};
    // A missing property or one of another type comes back as a reply without a value, so the type
    // is compared as well as the reply.
    if (!r || r->type != type || r->format != 32 || xcb_get_property_value_length(r) < 4) return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r));
}

// The class of WM_CLASS (its instance when the class is empty); empty when the window has none.
QString classOf(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    Freed<void> f{r};
    if (!r || r->type != XCB_ATOM_STRING) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(r));
    // The property holds two strings, each ended by a zero byte: "xterm\0XTerm\0" splits into
    // "xterm", "XTerm" and an empty rest. value() gives an empty array where a part is missing.
    const QList<QByteArray> parts = QByteArray(data, xcb_get_property_value_length(r)).split('\0');
    const QByteArray instance = parts.value(0), cls = parts.value(1);
    return QString::fromUtf8(cls.isEmpty() ? instance : cls);
}

// The process of the client that made `w`, as the X server knows it; 0 for a client on another
// machine or a server without X-Resource 1.2.
qint64 serverPidOf(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    // Must come before the version request: xcb shuts the connection down when asked to send a
    // request of an extension the server lacks.
    if (!ext || !ext->present) return 0;
    xcb_res_query_version_reply_t* version =
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr);
    Freed<void> fv{version};
    if (!version || (version->server_major == 1 && version->server_minor < 2)) return 0;
    // Any resource of a client identifies that client, so the window's own id will do.
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* ids =
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr);
    Freed<void> fi{ids};
    if (!ids) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        return qint64(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

// XCB_NONE both when nobody holds the selection and when the request fails.
xcb_window_t ownerOf(xcb_connection_t* c, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    Freed<void> f{r};
    return r ? r->owner : xcb_window_t(XCB_NONE);
}

// Who holds the selection: the process and class the owner window or its leader names, else the
// process the server knows.
void readOwner(xcb_connection_t* c, xcb_window_t owner, ClipboardCopy& copy)
{
    if (owner == XCB_NONE) return;
    const xcb_atom_t pidAtom = intern(c, "_NET_WM_PID");
    const uint32_t leader = cardinalOf(c, owner, intern(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW);
    // The owner window comes first and its values win; the leader only fills in what is still
    // missing, so process and class may come from different windows.
    for (const xcb_window_t w : {owner, xcb_window_t(leader)}) {
        if (w == XCB_NONE) continue;
        if (copy.ownerPid == 0) copy.ownerPid = cardinalOf(c, w, pidAtom, XCB_ATOM_CARDINAL);
        if (copy.ownerClass.isEmpty()) copy.ownerClass = classOf(c, w);
    }
    if (copy.ownerPid == 0) copy.ownerPid = serverPidOf(c, owner);
}

} // namespace

std::optional<ClipboardCopy> X11SelectionReader::read(const QByteArray& display, qsizetype maxBytes,
                                                      int timeoutMs)
{
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // A failed connection is still an object to be released, hence the disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return std::nullopt;
    }
    Reader reader;
    reader.c = c;
    reader.timeoutMs = timeoutMs;
    // Selections belong to the whole server, so the first screen's root serves as parent whatever
    // screen the display names.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    reader.window = xcb_generate_id(c);
    // Without this mask no property events arrive, and every INCR transfer would time out.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, reader.window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    reader.clipboard = intern(c, "CLIPBOARD");
    reader.property = intern(c, "KETTLEWING_CLIPBOARD");
    reader.incr = intern(c, "INCR");

    ClipboardCopy copy;
    const xcb_window_t ownerBefore = ownerOf(c, reader.clipboard);
    std::vector<xcb_atom_t> atoms;
    const QStringList names = reader.targets(atoms);
    auto atomOf = [&](const char* name) -> xcb_atom_t {
        const qsizetype i = names.indexOf(QLatin1String(name));
        return i < 0 ? xcb_atom_t(XCB_ATOM_NONE) : atoms[size_t(i)];
    };
    // Named as the application's own clipboard names them: every text target is "text/plain".
    for (const QString& name : names) {
        const bool text = name == u"UTF8_STRING" || name == u"STRING" || name == u"TEXT";
        const QString form = text ? QStringLiteral("text/plain") : name;
        // An owner offering UTF8_STRING, STRING and text/html is listed as "text/plain" and
        // "text/html". Targets whose name could not be read are left out.
        if (!form.isEmpty() && !copy.formats.contains(form)) copy.formats << form;
    }

    // One budget for text and HTML together: with maxBytes 1000 and 300 bytes of text, the HTML
    // may take 700.
    qsizetype room = maxBytes;
    QByteArray bytes;
    Reader::Outcome outcome = Reader::Outcome::none;
    bool latin1 = false;
    // In order of preference; STRING comes last because it is Latin-1 and can't hold most scripts.
    // Only targets on offer are asked for, and a refusal or timeout moves on to the next, so a
    // silent owner can cost up to three timeouts here. Text that is too large ends the search.
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
        if (const xcb_atom_t target = atomOf(name)) {
            latin1 = std::strcmp(name, "STRING") == 0;
            outcome = reader.convert(target, room, bytes);
            if (outcome != Reader::Outcome::none) break;
        }
    }
    if (outcome == Reader::Outcome::ok) {
        copy.text = latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
        room -= bytes.size();
        if (const xcb_atom_t html = atomOf("text/html")) {
            const auto h = reader.convert(html, room, bytes);
            if (h == Reader::Outcome::ok) copy.html = Clipboard::decodeHtml(bytes);
            // HTML over the remaining budget discards the text as well; HTML that merely fails to
            // arrive leaves the text standing.
            if (h == Reader::Outcome::tooLarge) outcome = h;
        }
    }
    if (outcome == Reader::Outcome::tooLarge) {
        copy.text.clear();
        copy.html.reset();
        copy.tooLarge = true;
    }
    // The owner that answered: the same before and after, or the one that came while none held it.
    // One that changed halfway names no one.
    const xcb_window_t owner = ownerOf(c, reader.clipboard);
    if (ownerBefore == XCB_NONE || ownerBefore == owner) readOwner(c, owner, copy);
    xcb_destroy_window(c, reader.window);
    xcb_disconnect(c);
    return copy;
}
