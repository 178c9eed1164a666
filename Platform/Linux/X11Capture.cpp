/*
 * Opens an xcb connection, records which capture extensions the server offers, and copies the
 * pixels of drawables into QImages. A Connection comes first, and its flags tell a caller which
 * requests the server will understand. formatOf() then picks the QImage format, and read() or
 * readInto() fetches the pixels, through a SharedImage when it is usable and big enough and over
 * the socket otherwise. Everything works on the raw xcb connection, so a SharedImage has to be
 * destroyed before the Connection it was made with.
 */
#include "Platform/Linux/X11Capture.h"

#include "Platform/Linux/XcbReply.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace X11Capture {

namespace {
} // namespace

Connection::Connection(const QByteArray& display)
{
    int number = 0;
    c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &number);
    // xcb_connect returns an object even when it fails. Leaving here keeps every flag false and
    // `screen` null, so ok() is false, and the destructor still releases the object.
    if (xcb_connection_has_error(c)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // `number` is the screen part of the display name: ":0.1" gives 1, so the iterator steps once.
    // If the server has fewer screens, `rem` reaches 0 and `screen` stays null.
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    screen = it.rem ? it.data : nullptr;
    const auto* ext = xcb_get_extension_data(c, &xcb_composite_id);
    if (ext && ext->present) {
        auto v = take(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        composite = v && (v->major_version > 0 || v->minor_version >= 2);
    }
    const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        auto v = take(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        fixes = v && v->major_version >= 2;
        fixesEvent = xfixes->first_event;
    }
    ext = xcb_get_extension_data(c, &xcb_damage_id);
    // Damage builds on XFixes regions, so this block has to come after the one that settles
    // `fixes`.
    if (ext && ext->present && fixes) {
        auto v = take(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        damage = v != nullptr;
        // The server assigns event numbers when it starts, so an incoming event can only be
        // recognised relative to this base.
        damageEvent = ext->first_event;
    }
    ext = xcb_get_extension_data(c, &xcb_shm_id);
    shm = ext && ext->present;
    if (shm) {
        auto v = take(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        // 1.2 and 2.0 pass, 1.1 does not.
        shmFd = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
    }
    ext = xcb_get_extension_data(c, &xcb_render_id);
    if (ext && ext->present) {
        auto v = take(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
        render = v && (v->major_version > 0 || v->minor_version >= 8);
    }
}

Connection::~Connection()
{
    if (c) xcb_disconnect(c);
}

bool Connection::ok() const
{
    return c && !xcb_connection_has_error(c) && screen;
}

std::uint32_t Connection::root() const
{
    return screen ? screen->root : 0;
}

void Connection::sync() const
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

Formats::Formats(xcb_connection_t* c)
{
    // Without a reply both maps stay empty, so a lookup has to allow for a visual that is not
    // there.
    auto reply = take(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!reply) return;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(reply.get()); f.rem;
         xcb_render_pictforminfo_next(&f))
        alpha[f.data->id] = f.data->direct.alpha_mask != 0;
    // Visuals are nested in the reply as screen, then depth, then visual; the loops flatten them
    // into one map, since visual ids are unique across the server.
    for (auto s = xcb_render_query_pict_formats_screens_iterator(reply.get()); s.rem;
         xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v))
                byVisual[v.data->visual] = v.data->format;
}

std::optional<QImage::Format> formatOf(xcb_connection_t* c, std::uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return std::nullopt;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) {
            // A server may pack depth 24 into 24 bits a pixel. That is turned down because read()
            // and readInto() count four bytes for each pixel.
            if (f.data->bits_per_pixel != 32) return std::nullopt;
            if (depth == 24) return QImage::Format_RGB32;
            if (depth == 32) return QImage::Format_ARGB32_Premultiplied;
        }
    return std::nullopt;
}

SharedImage::SharedImage(xcb_connection_t* c, std::size_t size) : m_c(c), m_size(size)
{
    if (size == 0) return;
    m_id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (m_id < 0) return;
    void* at = ::shmat(m_id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (at == reinterpret_cast<void*>(-1)) {
        ::shmctl(m_id, IPC_RMID, nullptr);
        return;
    }
    m_data = static_cast<std::uint8_t*>(at);
    m_seg = xcb_generate_id(c);
    // The checked request waits for the server's answer, so the server has attached, or refused,
    // before the id is removed below. The memory itself lives on until the last side detaches.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, m_seg, std::uint32_t(m_id), 0));
    ::shmctl(m_id, IPC_RMID, nullptr);
    if (error) {
        // A server on another machine cannot attach our memory.
        std::free(error);
        // Zero makes ok() false and keeps the destructor from detaching a segment the server never
        // attached. Our own mapping remains and is still unmapped there.
        m_seg = 0;
    }
}

SharedImage::~SharedImage()
{
    if (m_seg) xcb_shm_detach(m_c, m_seg);
    if (m_data) ::shmdt(m_data);
}

QImage read(xcb_connection_t* c, std::uint32_t drawable, const QRect& r, QImage::Format format,
            SharedImage* shared, bool borrow)
{
    const std::size_t bytes = std::size_t(r.width()) * std::size_t(r.height()) * 4;
    // Borrowing needs a segment that holds the whole rectangle: 1920 x 1080 takes 8,294,400 bytes.
    // Otherwise the request falls through to a copy.
    if (borrow && shared && shared->ok() && shared->size() >= bytes && !r.isEmpty()) {
        auto reply = take(
            xcb_shm_get_image_reply(c,
                                    xcb_shm_get_image(c, drawable, std::int16_t(r.x()), std::int16_t(r.y()),
                                                      std::uint16_t(r.width()), std::uint16_t(r.height()),
                                                      ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shared->segment(), 0),
                                    nullptr));
        if (!reply) return {};
        // This QImage neither copies nor owns the pixels, so it must not be used after `shared` is
        // destroyed either.
        return QImage(shared->data(), r.width(), r.height(), r.width() * 4, format);
    }
    QImage out;
    return readInto(out, c, drawable, r, format, shared) ? out : QImage();
}

bool readInto(QImage& out, xcb_connection_t* c, std::uint32_t drawable, const QRect& r, QImage::Format format,
              SharedImage* shared)
{
    const std::size_t bytes = std::size_t(r.width()) * std::size_t(r.height()) * 4;
    const std::uint8_t* data = nullptr;
    Reply<xcb_shm_get_image_reply_t> shmReply(nullptr, &std::free);
    Reply<xcb_get_image_reply_t> plainReply(nullptr, &std::free);
    if (shared && shared->ok() && shared->size() >= bytes) {
        shmReply = take(
            xcb_shm_get_image_reply(c,
                                    xcb_shm_get_image(c, drawable, std::int16_t(r.x()), std::int16_t(r.y()),
                                                      std::uint16_t(r.width()), std::uint16_t(r.height()),
                                                      ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shared->segment(), 0),
                                    nullptr));
        // A refusal here is final: the plain request is not tried after it, and `data` stays null.
        if (shmReply) data = shared->data();
    } else {
        plainReply = take(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(r.x()), std::int16_t(r.y()),
                          std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u),
            nullptr));
        // A reply shorter than `bytes` would let the copy below run past its end.
        if (plainReply && std::size_t(xcb_get_image_data_length(plainReply.get())) >= bytes)
            data = xcb_get_image_data(plainReply.get());
    }
    if (!data) return false;
    // If another QImage shares the pixels, scanLine() would first duplicate them just to have them
    // overwritten, so a new picture is made instead. An empty `r` ends here too, as its picture is
    // null.
    if (out.size() != r.size() || out.format() != format || !out.isDetached()) {
        QImage fresh(r.size(), format);
        if (fresh.isNull()) return false;
        out = std::move(fresh);
    }
    // Source rows are packed without padding: at width 100 a row is 400 bytes and row 3 starts at
    // byte 1200.
    const std::size_t row = std::size_t(r.width()) * 4;
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(out.scanLine(y), data + row * std::size_t(y), row);
    return true;
}

std::uint32_t namePixmap(xcb_connection_t* c, std::uint32_t window, int* errorCode)
{
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // Checking the request brings a refusal back here instead of into the event queue. On success
    // the caller owns the pixmap and has to free it.
    if (auto* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap))) {
        if (errorCode) *errorCode = error->error_code;
        std::free(error);
        return 0;
    }
    return pixmap;
}

} // namespace X11Capture
