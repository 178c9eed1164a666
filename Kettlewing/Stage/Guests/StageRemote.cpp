/*
 * Lets one phone steer the Stage and the lesson tape, and keeps that phone's view of both up to
 * date. open() makes a token, starts the server shared with the guest room and watches stage and
 * tape for changes. A hello with the right token binds its peer as `m_conn`, and commands are
 * taken from that peer alone. State goes out at once after a hello or a command, and through the
 * debounce timer after other changes. close() undoes the binding and the watch.
 */
#include "Kettlewing/Stage/Guests/StageRemote.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Stage/Guests/GuestPeer.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/GuestStage.h"
#include "Kettlewing/Stage/Guests/RemoteTape.h"
#include "Kettlewing/Stage/Guests/StageTapeRemote.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Guests/GuestRules.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {
StageRemote* sharedRemote = nullptr;
} // namespace

StageRemote::StageRemote(GuestRoom& room, GuestStage& stage, RemoteTape& tape, QObject* parent)
    : QObject(parent), m_room(room), m_stage(stage), m_tape(tape), m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        Q_ASSERT(QThread::currentThread() == thread());
        push();
    });
    m_room.server().setOwners(&m_room, this);
}

StageRemote::~StageRemote()
{
    // Only the shared remote clears the pointer; another instance going away leaves it alone.
    if (sharedRemote == this) sharedRemote = nullptr;
}

StageRemote& StageRemote::shared()
{
    if (!sharedRemote) {
        auto* tape = new StageTapeRemote(StageTape::shared());
        sharedRemote = new StageRemote(GuestRoom::shared(), GuestStage::forController(), *tape);
        // The remote's constructor needs the tape first, so the tape gets its parent afterwards
        // and is then deleted with the remote.
        tape->setParent(sharedRemote);
        SharedObjects::keep(sharedRemote);
    }
    return *sharedRemote;
}

StageRemote* StageRemote::existing()
{
    return sharedRemote;
}

bool StageRemote::pushPending() const
{
    return m_debounce->isActive();
}

void StageRemote::open()
{
    if (m_open) return;
    // Each opening has a new token, so a page from an earlier one is turned away.
    m_token = GuestRules::token(tokenLength);
    // A value here is the error text. `m_open` stays false, so open() can be called again.
    if (const auto error = m_room.server().start()) {
        m_problem = tr("The remote couldn't start: ") + *error;
        emit changed();
        return;
    }
    m_open = true;
    m_problem.reset();
    m_url = m_room.server().url(QStringLiteral("/remote"), m_token);
    // Without an address the remote still counts as open: the server runs, and the problem is
    // shown in place of a link.
    if (!m_url)
        m_problem =
            Wording::local("This Mac isn't on a Wi-Fi or wired network, so the iPhone can't reach it.");
    // Dropping a connection handle doesn't disconnect it, so old ones are cut first or each change
    // would arrive twice.
    for (const auto& c : m_watch)
        QObject::disconnect(c);
    m_watch = {connect(&m_stage, &GuestStage::changed, this, &StageRemote::changeSeen),
               connect(&m_tape, &RemoteTape::changed, this, &StageRemote::changeSeen)};
    emit changed();
}

void StageRemote::changeSeen()
{
    // Restarted by every change: one push 60 ms after the last of a burst.
    m_debounce->start();
}

void StageRemote::close()
{
    if (m_conn) {
        GuestPeer* bound = m_conn;
        // Cleared before the peer is closed, so a peerGone() caused by the closing finds no match
        // and doesn't emit `changed` a second time.
        m_conn = nullptr;
        bound->setRemote(false);
        bound->close();
    }
    for (const auto& c : m_watch)
        QObject::disconnect(c);
    m_watch.clear();
    m_debounce->stop();
    const bool wasOpen = m_open;
    m_open = false;
    m_url.reset();
    // The guest room uses the same server, so it is stopped only when the room isn't open.
    if (!m_room.isOpen()) m_room.server().stop();
    if (wasOpen) emit changed();
}

void StageRemote::received(const RemoteMessage& message, GuestConnection* from)
{
    receive(message, GuestPeer::of(from));
}

void StageRemote::gone(GuestConnection* connection)
{
    peerGone(GuestPeer::of(connection));
}

void StageRemote::receive(const RemoteMessage& message, GuestPeer* from)
{
    if (!from) return;
    if (const auto* command = std::get_if<RemoteCommand>(&message.value)) {
        if (!m_conn || from != m_conn || !from->isRemote()) return;
        run(*command);
        return;
    }
    const auto& hello = std::get<RemoteMessage::Hello>(message.value);
    // A repeated hello from the phone already bound is ignored without an answer; other peers that
    // fail here are turned away and closed.
    if (!m_open || !GuestRules::sameCode(hello.token, m_token) || from == m_conn) {
        if (from != m_conn) from->sendAndClose(HostMessage::turnedAway());
        return;
    }
    if (m_conn) {
        // The phone that held the remote is told another took it over, so its page stops trying
        // again instead of taking the remote back in two seconds.
        GuestPeer* old = m_conn;
        m_conn = nullptr;
        old->setRemote(false);
        old->sendAndClose(HostMessage::replaced());
    }
    from->setRemote(true);
    m_conn = from;
    emit changed();
    // Sent without the debounce, so the new phone shows the current state straight away.
    push();
}

void StageRemote::peerGone(GuestPeer* peer)
{
    // A replaced phone's connection may end after the new one is bound; it no longer matches
    // `m_conn`, so the new phone keeps the remote.
    if (!peer || peer != m_conn) return;
    m_conn = nullptr;
    emit changed();
}

RemoteState StageRemote::state() const
{
    // Playing and stepping in are reported only while a player is current.
    return RemoteState(m_stage.isOpen(), m_stage.drawing(), StageTools::rawValue(m_stage.tool()),
                       m_stage.pin(), m_tape.recording(), m_tape.hasPlayer() && m_tape.playing(),
                       m_tape.hasPlayer() && m_tape.intervening(), m_stage.layout(), m_stage.color());
}

void StageRemote::push()
{
    if (!m_conn) return;
    m_conn->send(state().json());
}

void StageRemote::run(RemoteCommand command)
{
    // Other commands bring the Stage up first. `open` is left out because it toggles: opened here,
    // the Stage would be closed again below. `start` leaves the Stage as it is.
    if (command != RemoteCommand::open && command != RemoteCommand::start && !m_stage.isOpen())
        m_stage.open();
    switch (command) {
    case RemoteCommand::open:
        if (m_stage.isOpen())
            m_stage.close();
        else
            m_stage.open();
        break;
    case RemoteCommand::start:
        if (m_tape.hasPlayer())
            m_tape.play();
        else
            m_tape.start();
        break;
    case RemoteCommand::pointer:
        m_stage.pick(StageTool::pointer);
        break;
    case RemoteCommand::pen:
        m_stage.pick(StageTool::pen);
        break;
    case RemoteCommand::highlighter:
        m_stage.pick(StageTool::highlighter);
        break;
    case RemoteCommand::line:
        // Repeated presses go from line to arrow to box and back to line; from a tool outside this
        // cycle the first press gives line.
        switch (m_stage.tool()) {
        case StageTool::line:
            m_stage.pick(StageTool::arrow);
            break;
        case StageTool::arrow:
            m_stage.pick(StageTool::box);
            break;
        default:
            m_stage.pick(StageTool::line);
            break;
        }
        break;
    case RemoteCommand::stamp:
        m_stage.pick(StageTool::stamp);
        break;
    case RemoteCommand::eraser:
        m_stage.pick(StageTool::eraser);
        break;
    case RemoteCommand::pin:
        m_stage.setPin(!m_stage.pin());
        break;
    case RemoteCommand::passThrough:
        m_stage.setDrawing(!m_stage.drawing());
        break;
    case RemoteCommand::undo:
        m_stage.undo();
        break;
    case RemoteCommand::clear:
        m_stage.clear();
        break;
    case RemoteCommand::colour: {
        const auto& pens = StageColor::pens();
        // Picks the pen after the current one and wraps round: with five pens, index 4 gives (4 +
        // 1) % 5 = 0. A colour that isn't among the pens leaves 0, the first pen. The list must
        // not be empty.
        std::size_t next = 0;
        for (std::size_t i = 0; i < pens.size(); ++i)
            if (pens[i].color == m_stage.color()) next = (i + 1) % pens.size();
        m_stage.setColor(pens[next].color);
        break;
    }
    case RemoteCommand::record:
        m_tape.openPanel();
        break;
    case RemoteCommand::guests:
        m_room.openPanel();
        break;
    case RemoteCommand::close:
        break;
    case RemoteCommand::stop:
        m_tape.remoteStop();
        break;
    case RemoteCommand::intervene:
        if (m_tape.hasPlayer()) m_tape.intervene();
        break;
    case RemoteCommand::resume:
        if (m_tape.hasPlayer()) m_tape.resume();
        break;
    }
    // Sent even when the command changed nothing, so the phone always gets an answer. Change
    // signals set off by the command can bring one more push after the debounce.
    push();
}
