/*
 * Offers the app's copies to the compositor and reads other clients' copies through the
 * data-control protocol, with another Clipboard as the fallback. State holds the proxies, the
 * current offer and the app's own content; the compositor's events change it through the listener
 * tables. take() makes the app the owner, and cancelled() ends that. Transfers run over
 * non-blocking pipes in PipeRead and PipeWrite, which delete themselves when through. The
 * listeners and both pipe classes depend on a running event loop.
 */
#include "Platform/Linux/WaylandDataControl.h"

#include "Platform/Linux/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QBuffer>
#include <QImage>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* utf8Text = "text/plain;charset=utf-8";
constexpr const char* htmlForm = "text/html";
constexpr const char* pngForm = "image/png";
// The names clients give text, the one asked for first.
constexpr const char* textForms[] = {utf8Text, "UTF8_STRING", "text/plain", "STRING", "TEXT"};

bool isTextForm(const QString& form)
{
    return std::any_of(std::begin(textForms), std::end(textForms),
                       [&](const char* name) { return form == QLatin1String(name); });
}

// Named as the application's other clipboards name them: every text form is "text/plain".
QStringList formatsOf(const QStringList& offered)
{
    // Keeps the order of the offer and drops repeats: "text/plain;charset=utf-8", "UTF8_STRING",
    // "text/html" becomes "text/plain", "text/html".
    QStringList out;
    for (const QString& type : offered) {
        const QString form = isTextForm(type) ? QStringLiteral("text/plain") : type;
        if (!form.isEmpty() && !out.contains(form)) out << form;
    }
    return out;
}

// A selection the compositor has announced, with the types named for it so far. It is allocated
// when announced, is the proxy's user data, and goes together with the proxy in destroyOffer().
struct Offer {
    zwlr_data_control_offer_v1* proxy = nullptr;
    QStringList types;
};

void destroyOffer(Offer* offer)
{
    // Null stands for an empty selection, so callers needn't check.
    if (!offer) return;
    zwlr_data_control_offer_v1_destroy(offer->proxy);
    delete offer;
}

// Reads the pipes of one copy as they fill, text and HTML together within `maxBytes`; an owner
// silent for `transferMs` gives no text. Goes away by itself once `done` has run.
class PipeRead : public QObject {
public:
    // Takes over both descriptors, which must be non-blocking because readSome() reads until
    // nothing is left. `htmlFd` is -1 when there is no HTML to read.
    PipeRead(ClipboardCopy copy, int textFd, bool latin1, int htmlFd, qsizetype maxBytes,
             std::function<void(ClipboardCopy)> done)
        : m_copy(std::move(copy)), m_latin1(latin1), m_max(maxBytes), m_done(std::move(done))
    {
        m_parts[0].fd = textFd;
        m_parts[1].fd = htmlFd;
        for (Part& part : m_parts) {
            if (part.fd < 0) continue;
            part.notifier = new QSocketNotifier(part.fd, QSocketNotifier::Read, this);
            connect(part.notifier, &QSocketNotifier::activated, this, [this, &part] { readSome(part); });
        }
        // Measures silence, not the whole transfer: readSome() starts it anew, so a large copy may
        // take longer as long as bytes keep coming.
        m_silence.setSingleShot(true);
        connect(&m_silence, &QTimer::timeout, this, [this] { finish(false); });
        m_silence.start(WaylandDataControl::transferMs);
    }
    ~PipeRead() override
    {
        for (Part& part : m_parts)
            close(part);
    }

private:
    // One pipe and what came through it. An fd of -1 means it has ended or was never there; the
    // bytes stay after the close.
    struct Part {
        int fd = -1;
        QByteArray bytes;
        QSocketNotifier* notifier = nullptr;
    };

    static void close(Part& part)
    {
        // The notifier is silenced first, as the system may give the same descriptor number to
        // another file once this one is closed. A second call does nothing.
        if (part.notifier) part.notifier->setEnabled(false);
        if (part.fd >= 0) ::close(part.fd);
        part.fd = -1;
    }

    // Empties one pipe as far as it is filled, then either finishes the copy or waits for more.
    void readSome(Part& part)
    {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(part.fd, buffer, sizeof buffer);
            if (n > 0) {
                // Checked before appending, so the two parts never hold more than the limit
                // together: with a limit of 100, 60 bytes of text and 30 of HTML, another 20 would
                // make 110 and the copy is given up as too large.
                if (m_parts[0].bytes.size() + m_parts[1].bytes.size() + n > m_max) {
                    m_copy.tooLarge = true;
                    finish(true);
                    return;
                }
                part.bytes.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            // Reached at the end of the data and on a read error alike; what was read so far is
            // kept.
            close(part);
            break;
        }
        // A missing HTML pipe counts as ended from the start, so text alone completes the copy.
        if (m_parts[0].fd < 0 && m_parts[1].fd < 0) {
            finish(true);
            return;
        }
        m_silence.start(WaylandDataControl::transferMs);
    }

    // Runs the callback once and ends the object. After silence or an oversized copy, neither text
    // nor HTML is filled in, but the formats are still reported.
    void finish(bool answered)
    {
        if (!m_done) return;
        m_silence.stop();
        for (Part& part : m_parts)
            close(part);
        if (answered && !m_copy.tooLarge) {
            const QByteArray& text = m_parts[0].bytes;
            m_copy.text = m_latin1 ? QString::fromLatin1(text) : QString::fromUtf8(text);
            if (!m_parts[1].bytes.isEmpty()) m_copy.html = Clipboard::decodeHtml(m_parts[1].bytes);
        }
        // Moved out before the call, so that anything reaching finish() again returns at its first
        // line. The deletion is deferred because this runs inside a signal of the object's own
        // notifier or timer.
        auto done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(std::move(m_copy));
    }

    ClipboardCopy m_copy;
    bool m_latin1 = false;
    qsizetype m_max = 0;
    std::function<void(ClipboardCopy)> m_done;
    Part m_parts[2];
    QTimer m_silence;
};

// Hands one form of the app's own copy to a reader through its pipe, as the pipe takes it.
class PipeWrite : public QObject {
public:
    // Takes over `fd` and makes it non-blocking, so a slow reader can't stall the event loop. A
    // short copy usually fits the pipe and is finished by the writeSome() below, before the
    // notifier has ever fired.
    PipeWrite(int fd, QByteArray bytes) : m_fd(fd), m_bytes(std::move(bytes))
    {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PipeWrite::writeSome);
        // A reader that stops taking gets no more after a while.
        QTimer::singleShot(10 * WaylandDataControl::transferMs, this, &PipeWrite::end);
        writeSome();
    }
    ~PipeWrite() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    void writeSome()
    {
        // Empty content skips the loop and goes straight to end(), so the reader sees an empty
        // form rather than waiting.
        while (m_fd >= 0 && m_written < m_bytes.size()) {
            const ssize_t n =
                ::write(m_fd, m_bytes.constData() + m_written, size_t(m_bytes.size() - m_written));
            if (n > 0) {
                m_written += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The pipe is full; the notifier calls again once there is room.
            if (n < 0 && errno == EAGAIN) return;
            // Other errors, such as EPIPE from a reader that closed its end, end the transfer.
            break;
        }
        end();
    }
    void end()
    {
        // The time limit may still fire between the end and the deferred deletion; it must not
        // close the descriptor twice.
        if (m_fd < 0) return;
        m_notifier->setEnabled(false);
        ::close(m_fd);
        // Closing the pipe is what tells the reader that the form is complete.
        m_fd = -1;
        deleteLater();
    }

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_written = 0;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace

// Everything behind the clipboard. `source` is set exactly while the app's own copy is held, and
// the own* fields mean something only then. The listeners keep a raw pointer to this object, so it
// must stay where it was allocated.
struct WaylandDataControl::State {
    std::shared_ptr<Clipboard> fallback;
    // First, so it goes last: every proxy below is made on it.
    std::unique_ptr<WaylandConnection> connection;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    QString protocol = QString::fromLatin1(zwlr_data_control_manager_v1_interface.name);

    // What the seat's selection offers now; none while it is empty.
    Offer* current = nullptr;
    // Off until changeCount() or setChangeHandler() is first called; changes before that are not
    // counted.
    bool counting = false;
    quint64 count = 0;
    std::function<void()> handler;

    // The app's own copy, while it holds the selection.
    zwlr_data_control_source_v1* source = nullptr;
    QString ownText;
    std::optional<QString> ownHtml;
    // A picture's, as PNG; empty for text.
    QByteArray ownPng;
    // The compositor's selection events for our own writes still to come, each counted when
    // written.
    int echoes = 0;

    ~State()
    {
        // The proxies go here, before the members are destroyed and the connection with them.
        destroyOffer(current);
        if (source) zwlr_data_control_source_v1_destroy(source);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
    }

    // False once the compositor has finished the device or the connection has failed; new copies
    // then go to the fallback.
    bool working() const { return device && !connection->broken(); }
    void flush() { connection->flush(); }

    void changed()
    {
        if (!counting) return;
        ++count;
        if (handler) handler();
    }

    // Takes over `offer`, null for an empty selection, and frees the one it replaces.
    void selection(Offer* offer)
    {
        if (current != offer) destroyOffer(current);
        current = offer;
        // take() has already counted the app's own write, so its event is swallowed: the write
        // makes echoes 1 and raises count, the event brings echoes back to 0 and leaves count
        // alone. Without this each own copy would count twice.
        if (echoes > 0 && source) {
            --echoes;
            return;
        }
        // With no source of the app's own, an echo still expected can't be told from another
        // client's copy, so none is waited for.
        echoes = 0;
        changed();
    }

    // Answers a reader of the app's own copy, in the encoding the form's name calls for: "STRING"
    // is Latin-1, the other text forms UTF-8.
    void send(const QString& mime, int fd)
    {
        QByteArray bytes;
        if (mime == QLatin1String(pngForm))
            bytes = ownPng;
        else if (mime == QLatin1String(htmlForm))
            bytes = ownHtml.value_or(QString()).toUtf8();
        else if (mime == QLatin1String("STRING"))
            bytes = ownText.toLatin1();
        else
            bytes = ownText.toUtf8();
        // The writer has its own bytes, so a new copy made meanwhile doesn't change a transfer
        // under way. It owns `fd` and deletes itself.
        new PipeWrite(fd, std::move(bytes));
    }

    // Takes the selection with a source of the app's own that offers `forms` of the content.
    void take(const std::vector<const char*>& forms, QString text, std::optional<QString> html,
              QByteArray png);

    void cancelled(zwlr_data_control_source_v1* s)
    {
        // Only the source now in use takes the content with it. No change is counted here; that is
        // left to the selection event of the new owner.
        if (s == source) {
            source = nullptr;
            echoes = 0;
            ownText.clear();
            ownHtml.reset();
            ownPng.clear();
        }
        zwlr_data_control_source_v1_destroy(s);
    }

    void finished()
    {
        zwlr_data_control_device_v1_destroy(device);
        // Null makes working() false.
        device = nullptr;
        destroyOffer(current);
        current = nullptr;
    }
};

namespace {
using ControlState = WaylandDataControl::State;

// The compositor names the types one by one after announcing an offer and before making it the
// selection, so the list is complete when selection() gets it.
const zwlr_data_control_offer_v1_listener offerListener = {
    .offer = [](void* data, zwlr_data_control_offer_v1*,
                const char* mime) { static_cast<Offer*>(data)->types << QString::fromUtf8(mime); },
};

Offer* offerOf(zwlr_data_control_offer_v1* proxy)
{
    return proxy ? static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(proxy)) : nullptr;
}

const zwlr_data_control_device_v1_listener deviceListener = {
    .data_offer =
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
            // Belongs to no one until a selection event passes it on: selection() keeps it,
            // primary_selection destroys it. The listener is added at once because the type events
            // follow directly.
            auto* offer = new Offer{proxy, {}};
            zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, offer);
        },
    .selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
            static_cast<ControlState*>(data)->selection(offerOf(proxy));
        },
    .finished = [](void* data,
                   zwlr_data_control_device_v1*) { static_cast<ControlState*>(data)->finished(); },
    // The primary selection (what is only selected) is no copy.
    .primary_selection = [](void*, zwlr_data_control_device_v1*,
                            zwlr_data_control_offer_v1* proxy) { destroyOffer(offerOf(proxy)); },
};

const zwlr_data_control_source_v1_listener sourceListener = {
    .send = [](void* data, zwlr_data_control_source_v1*, const char* mime,
               int32_t fd) { static_cast<ControlState*>(data)->send(QString::fromUtf8(mime), fd); },
    .cancelled =
        [](void* data, zwlr_data_control_source_v1* source) {
            static_cast<ControlState*>(data)->cancelled(source);
        },
};

// ext_data_control_v1 is the standard form of wlr's version 2: the same requests and events in
// the same order with the same arguments, under new names. Only the manager's name goes over the
// wire (at the bind); the objects it makes are spoken to through wlr's tables.
const wl_interface& extManagerInterface()
{
    // Static because a bound proxy keeps the pointer. Version 1 also caps what
    // WaylandConnection::bind() asks for, and the manager has no events, hence the zero and the
    // null.
    static const wl_interface ext = {"ext_data_control_manager_v1",
                                     1,
                                     zwlr_data_control_manager_v1_interface.method_count,
                                     zwlr_data_control_manager_v1_interface.methods,
                                     0,
                                     nullptr};
    return ext;
}

} // namespace

void WaylandDataControl::State::take(const std::vector<const char*>& forms, QString text,
                                     std::optional<QString> html, QByteArray png)
{
    // Callers check working() first, as both the manager and the device are used here. The forms
    // must be offered before set_selection, after which the protocol forbids adding any.
    zwlr_data_control_source_v1* made = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(made, &sourceListener, this);
    for (const char* form : forms)
        zwlr_data_control_source_v1_offer(made, form);
    zwlr_data_control_device_v1_set_selection(device, made);
    // After the new one is set, so the selection is never empty in between.
    if (source) zwlr_data_control_source_v1_destroy(source);
    // The fields are replaced before changed() runs, so a handler that reads the clipboard already
    // finds the new copy.
    source = made;
    ownText = std::move(text);
    ownHtml = std::move(html);
    ownPng = std::move(png);
    ++echoes;
    flush();
    changed();
}

std::shared_ptr<WaylandDataControl> WaylandDataControl::connect(std::shared_ptr<Clipboard> fallback)
{
    // Owned from the start, so each early return below also frees whatever was bound by then.
    auto state = std::make_unique<State>();
    state->fallback = std::move(fallback);
    state->connection = WaylandConnection::open();
    if (!state->connection || !state->connection->seat()) return nullptr;
    state->manager = static_cast<zwlr_data_control_manager_v1*>(
        state->connection->bind(zwlr_data_control_manager_v1_interface));
    // wlr's where both are offered: the form tested against a real compositor.
    if (!state->manager) {
        state->manager =
            static_cast<zwlr_data_control_manager_v1*>(state->connection->bind(extManagerInterface()));
        state->protocol = QString::fromLatin1(extManagerInterface().name);
    }
    if (!state->manager) return nullptr;
    state->device = zwlr_data_control_manager_v1_get_data_device(state->manager, state->connection->seat());
    // Added before the roundtrip, which brings in the selection that exists at the start. The raw
    // pointer stays good when the unique_ptr is moved below.
    zwlr_data_control_device_v1_add_listener(state->device, &deviceListener, state.get());
    // The device is looked at again because a finished event during the roundtrip clears it.
    if (!state->connection->roundtrip() || !state->device) return nullptr;
    // A reader that goes away mid-transfer must not end the app.
    std::signal(SIGPIPE, SIG_IGN);
    State* s = state.get();
    // The state owns the connection, so the callback can't outlive it. The offer is dropped
    // because its owner can no longer be asked for anything.
    s->connection->watch([s] {
        destroyOffer(s->current);
        s->current = nullptr;
    });
    return std::shared_ptr<WaylandDataControl>(new WaylandDataControl(std::move(state)));
}

WaylandDataControl::WaylandDataControl(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// Defaulted here, where State is a complete type and can be destroyed.
WaylandDataControl::~WaylandDataControl() = default;

QString WaylandDataControl::protocol() const
{
    return m_state->protocol;
}

void WaylandDataControl::setText(const QString& text)
{
    setTextAndHtml(text, std::nullopt);
}

// The picture is encoded once, now, and the PNG bytes are kept for as many readers as ask. The
// text is left empty.
void WaylandDataControl::setImage(const QImage& image)
{
    State& s = *m_state;
    if (!s.working()) {
        s.fallback->setImage(image);
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    s.take({pngForm}, {}, std::nullopt, std::move(png));
}

void WaylandDataControl::setTextAndHtml(const QString& text, const std::optional<QString>& html)
{
    State& s = *m_state;
    if (!s.working()) {
        s.fallback->setTextAndHtml(text, html);
        return;
    }
    // The same text goes out under all five names, so clients that know only an older one can
    // still paste it; send() picks the encoding when asked.
    std::vector<const char*> forms(std::begin(textForms), std::end(textForms));
    if (html) forms.push_back(htmlForm);
    s.take(forms, text, html, {});
}

QString WaylandDataControl::text() const
{
    // The app's own copy is answered from memory, without a pipe to itself. For a picture of its
    // own this is empty.
    return m_state->source ? m_state->ownText : m_state->fallback->text();
}

std::optional<QString> WaylandDataControl::html() const
{
    return m_state->source ? m_state->ownHtml : m_state->fallback->html();
}

QStringList WaylandDataControl::formats() const
{
    const State& s = *m_state;
    if (s.source) {
        // The PNG bytes tell a picture from text, and take() replaces them with every copy.
        if (!s.ownPng.isEmpty()) return {QString::fromLatin1(pngForm)};
        QStringList forms{QStringLiteral("text/plain")};
        if (s.ownHtml) forms << QStringLiteral("text/html");
        return forms;
    }
    if (!s.working()) return s.fallback->formats();
    return s.current ? formatsOf(s.current->types) : QStringList();
}

// Calls `done` either before returning, when there is nothing to fetch, or later from the event
// loop once PipeRead is through. Callers must cope with both.
void WaylandDataControl::readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done)
{
    State& s = *m_state;
    if (s.source || !s.working()) {
        const bool ours = s.source != nullptr;
        if (!ours) {
            s.fallback->readCopy(maxBytes, std::move(done));
            return;
        }
        // The app's own copy needs no transfer through the compositor, so the base class delivers
        // it and the wrapper only marks it as ours.
        Clipboard::readCopy(maxBytes, [done = std::move(done)](ClipboardCopy copy) {
            copy.ours = true;
            done(std::move(copy));
        });
        return;
    }
    ClipboardCopy copy;
    if (!s.current) {
        done(std::move(copy));
        return;
    }
    // Filled in before any transfer, so a picture or a silent owner still reports what was
    // offered.
    copy.formats = formatsOf(s.current->types);
    const QStringList& types = s.current->types;
    // A pipe whose other end the owner writes the form to; -1 when it isn't offered.
    auto receive = [&](const char* form) -> int {
        if (!types.contains(QLatin1String(form))) return -1;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        // libwayland duplicates the descriptor for sending, so this side's write end can be closed
        // at once. Left open, it would keep the read end from ever seeing the end of the data.
        zwlr_data_control_offer_v1_receive(s.current->proxy, form, fds[1]);
        ::close(fds[1]);
        return fds[0];
    };
    const char* textForm = nullptr;
    // The order of textForms decides, not the owner's: offered "STRING" and "UTF8_STRING", it
    // takes "UTF8_STRING".
    for (const char* form : textForms)
        if (types.contains(QLatin1String(form))) {
            textForm = form;
            break;
        }
    if (!textForm) {
        done(std::move(copy));
        return;
    }
    const int textFd = receive(textForm);
    // HTML is fetched only beside text, never alone.
    const int htmlFd = textFd >= 0 ? receive(htmlForm) : -1;
    // The owner can't start writing until the queued requests have left.
    s.flush();
    if (textFd < 0) {
        done(std::move(copy));
        return;
    }
    new PipeRead(std::move(copy), textFd, std::strcmp(textForm, "STRING") == 0, htmlFd, maxBytes,
                 std::move(done));
}

quint64 WaylandDataControl::changeCount() const
{
    // Asking switches the counting on, so the first value is a starting point to compare later
    // ones with, not the number of copies so far.
    m_state->counting = true;
    return m_state->count;
}

void WaylandDataControl::setChangeHandler(std::function<void()> handler)
{
    m_state->counting = true;
    // Replaces any earlier handler; an empty one leaves only the counting on.
    m_state->handler = std::move(handler);
}
