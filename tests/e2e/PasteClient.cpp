// A second application for the clipboard history's end-to-end test.
//   PasteClient copy <text> <html> [<mark>]   owns the clipboard with the text, the HTML and an
//                                             optional private mark, until it is stopped
//   PasteClient field <title>                 a text field window that prints what it holds
//                                             ("TEXT:" and the text, line feeds as \n) at each change
//   PasteClient thief <title>                 the same field; once the clipboard changes, for two
//                                             seconds it brings itself back in front (as a pager
//                                             does) whenever another window becomes active
//   PasteClient hang                          owns the clipboard and answers no request for it,
//                                             printing "asked" at each
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Takes the front from whichever window has it, through its own X connection: a few
// milliseconds after the other window came in front.
class Thief {
public:
    explicit Thief(xcb_window_t self) : m_c(xcb_connect(nullptr, nullptr)), m_self(self)
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_active = atom(m_c, "_NET_ACTIVE_WINDOW");
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { step(); });
    }
    ~Thief() { xcb_disconnect(m_c); }

    void arm()
    {
        if (m_poll.isActive()) return;
        m_armed.start();
        m_poll.start();
        step();
    }

private:
    void step()
    {
        if (m_armed.elapsed() > 2000) {
            m_poll.stop();
            return;
        }
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_root, m_active, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t front = XCB_WINDOW_NONE;
        if (r && xcb_get_property_value_length(r) >= 4)
            front = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
        free(r);
        if (front == m_self) return;
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = m_self;
        e.type = m_active;
        e.data.data32[0] = 2; // as a pager asks: the window manager obeys at once
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_self;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_active = XCB_ATOM_NONE;
    QTimer m_poll;
    QElapsedTimer m_armed;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("copy")) {
        auto* data = new QMimeData;
        data->setText(args[2]);
        data->setHtml(args[3]);
        if (args.size() >= 5) data->setData(args[4], "secret");
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        std::fputs("owned\n", stdout);
        std::fflush(stdout);
        return app.exec();
    }
    if (args.size() >= 2 && args[1] == QLatin1String("hang")) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_window_t owner = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
        xcb_set_selection_owner(c, owner, clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
        const bool owned = r && r->owner == owner;
        free(r);
        if (!owned) return 1;
        std::fputs("owned\n", stdout);
        std::fflush(stdout);
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                std::fputs("asked\n", stdout);
                std::fflush(stdout);
            }
            free(e);
        }
        return 0;
    }
    if (args.size() >= 3 && (args[1] == QLatin1String("field") || args[1] == QLatin1String("thief"))) {
        QTextEdit edit;
        edit.setWindowTitle(args[2]);
        edit.resize(400, 200);
        QObject::connect(&edit, &QTextEdit::textChanged, &edit, [&edit] {
            QString text = edit.toPlainText();
            text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            std::fputs(("TEXT:" + text + "\n").toUtf8().constData(), stdout);
            std::fflush(stdout);
        });
        edit.show();
        edit.activateWindow();
        std::unique_ptr<Thief> thief;
        if (args[1] == QLatin1String("thief")) {
            thief = std::make_unique<Thief>(xcb_window_t(edit.winId()));
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &edit,
                             [&thief](QClipboard::Mode mode) {
                                 if (mode == QClipboard::Clipboard) thief->arm();
                             });
        }
        return app.exec();
    }
    std::fputs("usage: PasteClient copy <text> <html> [<mark>] | field <title> | thief <title> | hang\n",
               stderr);
    return 2;
}
