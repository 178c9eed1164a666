/*
 * Takes guests from a hello to marks on the stage. A hello with the right code makes a waiting
 * guest; after approve, receive handles that guest's pointers, undo and marks, and a mark is held,
 * put straight on the stage or sent through a handwriting check. A check ends once, in result when
 * its reading arrives or in decideDue when its time runs out, whichever takes it out of m_checks
 * first. open and close bracket an invite, while settings, guest numbers, recent ink and running
 * checks outlive it.
 */
#include "Kettlewing/Stage/Guests/GuestRoom.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Stage/Guests/GuestPanel.h"
#include "Kettlewing/Stage/Guests/GuestPeer.h"
#include "Kettlewing/Stage/Guests/GuestQr.h"
#include "Kettlewing/Stage/Guests/GuestStage.h"
#include "Kettlewing/Stage/Guests/GuestStills.h"
#include "Kettlewing/Stage/Guests/HandwritingReader.h"
#include "Kettlewing/Stage/Guests/LazyGuestServer.h"
#include "Kettlewing/Stage/Guests/StageRemote.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Guests/GuestRules.h"
#include "KettlewingKit/Stage/GuestSettings.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/ScreenGrab.h"
#include "Platform/Sound.h"
#include "Platform/TextRecognizer.h"

#include <QSet>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
GuestRoom* sharedRoom = nullptr;
// A room made apart from the shared one (on a test's desktop), while it is open.
GuestRoom* openRoom = nullptr;
} // namespace

// Most services left null get a fallback here, before the reader and the still taker are built on
// them, so later calls need no test. The stage has none and must be given: it is connected below
// and dereferenced throughout.
GuestRoom::GuestRoom(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    if (!m_services.clock) m_services.clock = Clock::unavailable();
    if (!m_services.defaults) m_services.defaults = Defaults::unavailable();
    if (!m_services.recognizer) m_services.recognizer = TextRecognizer::unavailable();
    if (!m_services.grab) m_services.grab = ScreenGrab::unavailable();
    if (!m_services.sound) m_services.sound = Sound::unavailable();
    if (!m_services.screenAccess) m_services.screenAccess = [] { return true; };
    if (!m_services.askScreenAccess) m_services.askScreenAccess = [] {};
    if (!m_services.remoteIsOpen) m_services.remoteIsOpen = [] { return false; };
    m_server =
        m_services.server ? m_services.server(this) : new LazyGuestServer(GuestServer::appConfig(), {}, this);
    m_server->setOwners(this, nullptr);
    m_reader = new HandwritingReader(m_services.recognizer, this);
    m_stillTaker = new GuestStills(m_services.grab, this);
    m_stillTimer = new QTimer(this);
    m_stillTimer->setInterval(int(stillSeconds * 1000));
    connect(m_stillTimer, &QTimer::timeout, this, &GuestRoom::sendStill);
    m_deadlineTimer = new QTimer(this);
    // Single shot, since scheduleDeadline sets it anew for the earliest check still open.
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, &GuestRoom::decideDue);
    m_pointerFade = new QTimer(this);
    m_pointerFade->setSingleShot(true);
    m_pointerFade->setInterval(int(pointerSeconds * 1000) + 50);
    connect(m_pointerFade, &QTimer::timeout, this, [this] { stage().pointersChanged(); });
    connect(this, &GuestRoom::pointersChanged, this, [this] { stage().pointersChanged(); });

    // Closing Stage ends the invite.
    connect(m_services.stage, &GuestStage::openChanged, this, [this] {
        if (!stage().isOpen()) close();
    });
    m_token = GuestRules::token(8);
    // These starting values must be in place before load, which passes the current members to
    // GuestSettings::read.
    m_filter = WordFilter::starter();
    m_allowedStamps = GuestRules::defaultStamps();
    load();
}

GuestRoom::~GuestRoom()
{
    // The panel holds a reference to this room, so it goes first. m_panel is a QPointer and is
    // already null if the panel was deleted elsewhere.
    if (m_panel) delete m_panel.data();
    if (sharedRoom == this) sharedRoom = nullptr;
    if (openRoom == this) openRoom = nullptr;
}

GuestRoom& GuestRoom::shared()
{
    if (!sharedRoom) {
        Services s;
        s.stage = &GuestStage::forController();
        s.defaults = Platform::shared<Defaults>();
        s.clock = Platform::shared<Clock>();
        s.recognizer = Platform::shared<TextRecognizer>();
        s.grab = Platform::shared<ScreenGrab>();
        s.sound = Platform::shared<Sound>();
        s.screenAccess = [] {
            // A probe without isGranted counts as access granted, so open asks the user only after
            // a definite no.
            const auto& probe = PermissionGate::probe();
            return !probe.isGranted || probe.isGranted(Permission::screenRecording);
        };
        s.askScreenAccess = [] { PermissionGate::require(Permission::screenRecording, ToolID::stage); };
        s.remoteIsOpen = [] { return StageRemote::existing() && StageRemote::existing()->isOpen(); };
        sharedRoom = new GuestRoom(std::move(s));
        SharedObjects::keep(sharedRoom);
    }
    return *sharedRoom;
}

GuestRoom* GuestRoom::existing()
{
    return sharedRoom ? sharedRoom : openRoom;
}

StampLibrary& GuestRoom::library() const
{
    return m_services.library ? *m_services.library : StampLibrary::shared();
}

// Settings

void GuestRoom::load()
{
    const Defaults& d = *m_services.defaults;
    const GuestSettings s =
        GuestSettings::read([&d](const QString& key) { return d.value(key); },
                            GuestSettings{m_preview, m_filter.words, m_allowedStamps, m_sendScreen});
    m_preview = s.preview;
    m_filter = WordFilter(s.blocked);
    m_allowedStamps = s.stamps;
    m_sendScreen = s.screen;
    // From here on save may write. Before this point it would replace the stored settings with the
    // starting values.
    m_loaded = true;
}

void GuestRoom::save()
{
    if (!m_loaded) return;
    const GuestSettings s{m_preview, m_filter.words, m_allowedStamps, m_sendScreen};
    for (const auto& [key, value] : s.values())
        m_services.defaults->setValue(key, value);
}

void GuestRoom::setPreview(bool on)
{
    if (m_preview == on) return;
    m_preview = on;
    save();
    // Ink now goes through the check: have the reader ready before the first stroke.
    if (!m_preview && m_open) m_reader->warmUp();
    emit settingsChanged();
}

void GuestRoom::setFilter(const WordFilter& filter)
{
    m_filter = filter;
    save();
    emit settingsChanged();
}

void GuestRoom::setAllowedStamps(const QStringList& ids)
{
    // receive reads this list for each mark, so a change counts at once, even for guests who were
    // sent the earlier list on approval.
    m_allowedStamps = ids;
    save();
    emit settingsChanged();
}

// Counts from the next open: the running invite keeps the m_showsScreen it settled on when it
// started.
void GuestRoom::setSendScreen(bool on)
{
    if (m_sendScreen == on) return;
    m_sendScreen = on;
    save();
    emit settingsChanged();
}

void GuestRoom::setProblem(std::optional<QString> problem)
{
    if (m_problem == problem) return;
    m_problem = std::move(problem);
    emit problemChanged();
}

// The invite

void GuestRoom::openPanel()
{
    // The panel comes up even if open fails, since its problem label is where the presenter learns
    // why.
    if (!m_open) open();
    if (m_panel) {
        GuestPanel::front(m_panel);
        return;
    }
    m_panel = GuestPanel::make(*this);
    GuestPanel::front(m_panel);
}

QWidget* GuestRoom::panel() const
{
    return m_panel.data();
}

void GuestRoom::open()
{
    if (m_open) return;
    if (!stage().isOpen()) stage().open();
    // A new code for each invite; receive compares hellos with this one alone.
    m_token = GuestRules::token(8);
    setProblem(std::nullopt);
    // A failed start leaves m_open false and the problem set, so a later call can try again. The
    // stage stays open.
    if (const auto error = m_server->start()) {
        setProblem(tr("The invite couldn't start: ") + *error);
        return;
    }
    ++m_invite;
    m_open = true;
    if (this != sharedRoom) openRoom = this;
    // Having no address doesn't stop the invite: it stays open with m_url empty and a problem to
    // show.
    m_url = m_server->url(QStringLiteral("/"), m_token);
    if (!m_url)
        setProblem(Wording::local("This Mac isn't on a Wi-Fi or wired network, so guests can't reach it."));
    // Settled once per invite. Access granted in answer to the question below first counts at the
    // next open, because approve and sendStill look only at m_showsScreen.
    m_showsScreen = m_sendScreen && m_services.screenAccess();
    if (m_sendScreen && !m_showsScreen) m_services.askScreenAccess();
    m_stillTimer->start();
    m_reader->warmUp();
    emit urlChanged();
    emit openChanged();
    stage().invitationChanged();
}

void GuestRoom::close()
{
    if (!m_open) return;
    // The list is emptied before the goodbyes go out, so if closing a connection leads back to
    // peerGone, it finds no guest to remove and the loop's own copy stays whole.
    const QList<Guest> leaving = m_guests;
    m_guests.clear();
    for (const Guest& g : leaving)
        if (g.connection) g.connection->sendAndClose(HostMessage::bye());
    m_held.clear();
    m_pointers.clear();
    m_stillTimer->stop();
    // Checks under way run to their end, and the guests' recent ink is kept.
    if (!m_services.remoteIsOpen()) m_server->stop();
    m_open = false;
    if (openRoom == this) openRoom = nullptr;
    m_url.reset();
    if (m_panel) m_panel->close();
    // The signals come after all the state is settled, so a slot that reads the room finds it
    // closed, without guests or held marks.
    emit guestsChanged();
    emit heldChanged();
    emit pointersChanged();
    emit urlChanged();
    emit openChanged();
    stage().invitationChanged();
}

QRectF GuestRoom::display() const
{
    return stage().display();
}

QImage GuestRoom::qr(const QString& text, int size)
{
    return GuestQr::image(text, size);
}

// Guests and their messages

void GuestRoom::received(const GuestMessage& message, GuestConnection* from)
{
    receive(message, GuestPeer::of(from));
}

void GuestRoom::gone(GuestConnection* connection)
{
    peerGone(GuestPeer::of(connection));
}

// The pointer leads into m_guests and holds only until that list changes.
GuestRoom::Guest* GuestRoom::find(qint64 id)
{
    for (Guest& g : m_guests)
        if (g.id == id) return &g;
    return nullptr;
}

const GuestRoom::Guest* GuestRoom::find(qint64 id) const
{
    for (const Guest& g : m_guests)
        if (g.id == id) return &g;
    return nullptr;
}

void GuestRoom::receive(const GuestMessage& message, GuestPeer* from)
{
    if (!from) return;
    if (const auto* hello = std::get_if<GuestMessage::Hello>(&message.value)) {
        const int waiting =
            int(std::count_if(m_guests.begin(), m_guests.end(), [](const Guest& g) { return !g.approved; }));
        // Refuses a hello when the room is closed, the connection already has a number, the code
        // is wrong or 30 guests are waiting. Approved guests don't count towards the 30.
        if (!m_open || from->guest() || !GuestRules::sameCode(hello->token, m_token) ||
            waiting >= maxWaiting) {
            from->sendAndClose(HostMessage::turnedAway());
            return;
        }
        // Numbers aren't reused, even by a later invite, so the held marks and recent ink of
        // someone who left can't pass to a newcomer.
        const qint64 number = m_next++;
        from->setGuest(number);
        m_guests.append(Guest{number, hello->name, false, from});
        from->send(HostMessage::waiting());
        const double now = m_services.clock->now();
        // With hellos at 0, 0.4 and 1.1 seconds, the first and third sound. The silent one leaves
        // m_lastHelloSound alone, so a steady stream can't mute the sound for good.
        if (now - m_lastHelloSound >= helloSoundSeconds) {
            m_lastHelloSound = now;
            m_services.sound->play(QStringLiteral("message-new-instant"));
        }
        emit guestsChanged();
        return;
    }
    const auto number = from->guest();
    if (!number) return;
    const Guest* guest = find(*number);
    // A connection keeps its number after its guest is removed, so late messages from a
    // disconnected guest end here, as do those sent before approval.
    if (!guest || !guest->approved || guest->connection != from) return;

    if (const auto* pointer = std::get_if<GuestMessage::Pointer>(&message.value)) {
        if (!pointer->at)
            m_pointers.remove(*number);
        else
            m_pointers.insert(
                *number, Pointer{GuestRules::toScreen(*pointer->at, display()), m_services.clock->now()});
        emit pointersChanged();
        return;
    }
    if (std::holds_alternative<GuestMessage::Undo>(message.value)) {
        // Undo takes back the guest's newest held mark first, and turns to the stage only when
        // none is held. One message undoes at most one mark.
        for (qsizetype i = m_held.size() - 1; i >= 0; --i)
            if (m_held[i].guest == *number) {
                m_held.removeAt(i);
                emit heldChanged();
                return;
            }
        stage().undoGuest(*number);
        return;
    }
    const QStringList& allowed = m_allowedStamps;
    const auto mark = GuestRules::mark(message, *number, display(),
                                       QSet<QString>(allowed.begin(), allowed.end()), inkWidth, stampSize);
    if (!mark) return;
    // Preview holds stamps and ink alike. Without it, stamps skip the check, which reads
    // handwriting only.
    if (m_preview)
        hold(*number, *mark, previewReason, true);
    else if (mark->isStamp())
        stage().addGuest(*mark);
    else
        check(*mark, *number);
}

// Unlike disconnect, this keeps the guest's held marks, so the presenter can still decide on them
// after a dropped connection. For a guest disconnect has already removed, nothing changes and no
// signal goes out.
void GuestRoom::peerGone(GuestPeer* peer)
{
    if (!peer) return;
    const auto number = peer->guest();
    if (!number) return;
    const auto before = m_guests.size();
    m_guests.removeIf([&](const Guest& g) { return g.id == *number; });
    if (m_pointers.remove(*number)) emit pointersChanged();
    if (m_guests.size() != before) emit guestsChanged();
}

void GuestRoom::approve(qint64 id)
{
    Guest* guest = find(id);
    if (!guest) return;
    // Must come before sendStill below, which does nothing without an approved guest and picks its
    // receivers by this flag.
    guest->approved = true;
    const QRectF d = display();
    // A display of 1920 by 1080 gives about 1.78. The max keeps a display without height from
    // dividing by zero.
    const double aspect = d.width() / std::max(1.0, d.height());
    guest->connection->send(HostMessage::approved(GuestRules::color(id), m_allowedStamps, aspect, m_preview));
    // Only while this invite shares the screen: an earlier invite's still never reaches a room
    // that shares nothing.
    if (m_showsScreen) {
        if (m_lastStill)
            guest->connection->send(HostMessage::screen(*m_lastStill));
        else
            sendStill();
    }
    emit guestsChanged();
}

void GuestRoom::disconnect(qint64 id, const HostMessage& message)
{
    const Guest* guest = find(id);
    if (!guest) return;
    // If closing leads back to peerGone, guest no longer points to a valid entry, so the lines
    // after this use only id.
    if (guest->connection) guest->connection->sendAndClose(message);
    m_guests.removeIf([&](const Guest& g) { return g.id == id; });
    m_pointers.remove(id);
    m_held.removeIf([&](const Held& h) { return h.guest == id; });
    emit guestsChanged();
    emit pointersChanged();
    emit heldChanged();
}

void GuestRoom::disconnectEveryone()
{
    // disconnect removes entries from m_guests, so the loop runs over a copy.
    const QList<Guest> all = m_guests;
    for (const Guest& g : all)
        disconnect(g.id, HostMessage::bye());
}

void GuestRoom::show(const Held& entry)
{
    // A copy: `entry` may be the list's own, removed here.
    const Held held = entry;
    m_held.removeIf([&](const Held& h) { return h.id == held.id; });
    // What the presenter let through is never read again, nor taken back by a later hit.
    leaveChecks(held);
    stage().addGuest(held.mark);
    // The sender may have left while the mark was held; it goes on the stage all the same.
    if (const Guest* guest = find(held.guest); guest && guest->connection)
        guest->connection->send(HostMessage::shown());
    emit heldChanged();
}

void GuestRoom::discard(const Held& entry)
{
    const Held held = entry;
    m_held.removeIf([&](const Held& h) { return h.id == held.id; });
    leaveChecks(held);
    emit heldChanged();
}

void GuestRoom::discardAll()
{
    if (m_held.isEmpty()) return;
    const QList<Held> all = std::exchange(m_held, {});
    for (const Held& h : all)
        leaveChecks(h);
    emit heldChanged();
}

void GuestRoom::leaveChecks(const Held& held)
{
    // A later page is drawn from the recent ink, and a later hit takes back the marks listed in
    // its check, so the mark has to leave both. A check's own mark needs no look: a mark is held
    // only once its own check is over.
    const QUuid mark = held.mark.id;
    if (auto it = m_recentInk.find(held.guest); it != m_recentInk.end())
        it->removeIf([&](const Recent& r) { return r.mark.id == mark; });
    for (Check& c : m_checks)
        if (c.guest == held.guest) c.marks.removeIf([&](const StageMark& m) { return m.id == mark; });
}

// Held marks can outlast their guest, so a number no longer in the list still gets a name, such as
// "Guest 7".
QString GuestRoom::name(qint64 id) const
{
    if (const Guest* g = find(id)) return g->name;
    return QStringLiteral("Guest ") + QString::number(id);
}

QList<GuestRoom::LivePointer> GuestRoom::livePointers(double now) const
{
    // A pointer seen 1.9 seconds ago is included, one seen 2 seconds ago is not. Quiet pointers
    // are only skipped and stay in m_pointers, and the order is the hash's own.
    QList<LivePointer> out;
    for (auto it = m_pointers.begin(); it != m_pointers.end(); ++it)
        if (now - it->seen < pointerSeconds)
            out.append(LivePointer{it.key(), it->at, GuestRules::color(it.key()), name(it.key())});
    return out;
}

QList<GuestRoom::LivePointer> GuestRoom::livePointers() const
{
    return livePointers(m_services.clock->now());
}

void GuestRoom::hold(qint64 guest, const StageMark& mark, const QString& reason, bool capped)
{
    // With capped set, a guest who has 50 marks held loses the next one without notice. Marks
    // coming out of a check are held uncapped, so none of them vanishes after it was taken in.
    if (capped && std::count_if(m_held.begin(), m_held.end(),
                                [&](const Held& h) { return h.guest == guest; }) >= maxHeldPerGuest)
        return;
    m_held.append(Held{QUuid::createUuid(), guest, mark, reason});
    emit heldChanged();
}

// The handwriting check

QList<StageMark> GuestRoom::recentInk(qint64 guest) const
{
    QList<StageMark> out;
    for (const Recent& r : m_recentInk.value(guest))
        out << r.mark;
    return out;
}

// A word can be spread over several strokes, so each new stroke is read together with the guest's
// recent ones, not alone.
void GuestRoom::check(const StageMark& mark, qint64 guest)
{
    const double now = m_services.clock->now();
    QList<Recent>& list = m_recentInk[guest];
    // A stroke exactly 20 seconds old still counts. Each call adds one, so removing the oldest
    // once is enough to stay within 16.
    list.removeIf([&](const Recent& r) { return now - r.at > recentSeconds; });
    list.append(Recent{mark, now});
    if (list.size() > recentMarks) list.removeFirst();
    QList<StageMark> marks;
    for (const Recent& r : list)
        marks << r.mark;
    const QImage page = HandwritingReader::render(marks, library());
    // Without a page there is nothing to read, and the mark goes to the stage unchecked.
    if (page.isNull()) {
        stage().addGuest(mark);
        return;
    }
    // The answer finds its check by id, because m_checks may have changed by then. The filter is
    // copied, so words edited during a reading count only for later strokes.
    const QUuid id = QUuid::createUuid();
    const WordFilter filter = m_filter;
    // The answer has to come after read returns: the check is added to m_checks further down, and
    // result ignores an id it can't find there.
    const bool queued = m_reader->read(page, [this, id, filter](const QStringList& lines) {
        result(id, filter.blocked(lines.join(QLatin1Char(' '))));
    });
    if (!queued) {
        // The reader is behind: treat it as a reading that ran out of time.
        hold(guest, mark, m_reader->ready() ? lateReason : startingReason, true);
        return;
    }
    // now was taken before the page was drawn, so drawing uses up part of the ten seconds.
    m_checks.append(Check{id, guest, mark, marks, now + deadlineSeconds});
    scheduleDeadline();
}

void GuestRoom::result(const QUuid& id, const std::optional<QString>& word)
{
    const auto it =
        std::find_if(m_checks.begin(), m_checks.end(), [&](const Check& c) { return c.id == id; });
    // decideDue has already held this mark, so a late answer must neither show it nor hold it
    // again.
    if (it == m_checks.end()) return;
    const Check c = *it;
    m_checks.erase(it);
    scheduleDeadline();
    if (!word) {
        // A Stage closed meanwhile has emptied its board; the mark is not carried to its next opening.
        if (stage().isOpen()) stage().addGuest(c.mark);
        return;
    }
    const QString reason = QStringLiteral("Looked like \u201C") + *word + QStringLiteral("\u201D");
    hold(c.guest, c.mark, reason, false);
    for (const StageMark& other : c.marks) {
        // Say strokes A and B passed and are on the stage, and C completes a blocked word. C is
        // held above, then A and B come off the stage and are held with the same reason.
        if (other.id == c.mark.id) continue;
        // Only marks still on the board are taken back. One that is already held, undone or still
        // being read stays as it is.
        const auto& onStage = stage().board().marks;
        if (std::none_of(onStage.begin(), onStage.end(),
                         [&](const StageMark& m) { return m.id == other.id; }))
            continue;
        stage().removeGuestMark(other.id);
        hold(c.guest, other, reason, false);
    }
    // The next stroke starts a new window.
    m_recentInk.remove(c.guest);
    if (const Guest* guest = find(c.guest); guest && guest->connection)
        guest->connection->send(HostMessage::held(heldNote));
}

void GuestRoom::decideDue()
{
    const double now = m_services.clock->now();
    // Due checks leave m_checks before the first hold, because hold emits heldChanged and a slot
    // may call back into the room while the list is being changed.
    QList<Check> due;
    m_checks.removeIf([&](const Check& c) {
        if (c.due > now) return false;
        due << c;
        return true;
    });
    for (const Check& c : due)
        hold(c.guest, c.mark, m_reader->ready() ? lateReason : startingReason, false);
    // The timer fires once per start, so the checks that remain need it set again.
    scheduleDeadline();
}

void GuestRoom::scheduleDeadline()
{
    if (m_checks.isEmpty()) {
        m_deadlineTimer->stop();
        return;
    }
    // Finds the earliest deadline by looking at all checks, without relying on their order.
    double first = m_checks.first().due;
    for (const Check& c : m_checks)
        first = std::min(first, c.due);
    // A deadline already past gives a wait of zero, so the timer fires as soon as the event loop
    // runs.
    const double wait = std::max(0.0, first - m_services.clock->now());
    // Rounded up: 2.3401 seconds becomes 2341 ms. Rounded down, the timer could fire just before
    // the deadline, find nothing due and start again.
    m_deadlineTimer->start(int(std::ceil(wait * 1000)));
}

// Stills

bool GuestRoom::stillTimerRunning() const
{
    return m_stillTimer->isActive();
}

void GuestRoom::sendStill()
{
    if (!m_open || !m_showsScreen) return;
    // No picture is taken until someone is approved to receive it.
    if (std::none_of(m_guests.begin(), m_guests.end(), [](const Guest& g) { return g.approved; })) return;
    // The picture may arrive after the invite was closed and another opened. m_open is then true
    // again, and only the number tells the two apart.
    const int invite = m_invite;
    m_stillTaker->take(stage().screen(), stage().keptWindows(), [this, invite](const QString& text) {
        if (!m_open || !m_showsScreen || invite != m_invite) return;
        m_lastStill = text;
        // Sending may lead to a guest being removed, so the loop runs over a copy. The list is
        // read on arrival, so guests approved during the capture get the still too.
        const QList<Guest> now = m_guests;
        for (const Guest& g : now)
            if (g.approved && g.connection) g.connection->send(HostMessage::screen(text));
    });
}
