/*
 * Gives the guest tests doubles for the Stage, a guest's connection, the tape and the text
 * recogniser. The first three keep public state that a test sets or reads directly, and log what
 * the room or the remote asks of them so that content and order can be checked. The recogniser
 * works the other way round: a read blocks its thread until the test calls release, which lets a
 * test act while a reading is under way. A read that is never released keeps its thread waiting,
 * so a test has to let go what it started.
 */
#pragma once

#include "Kettlewing/Stage/Guests/GuestPeer.h"
#include "Kettlewing/Stage/Guests/GuestStage.h"
#include "Kettlewing/Stage/Guests/RemoteTape.h"
#include "Platform/TextRecognizer.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScreen>
#include <QSemaphore>
#include <QStringList>

// Records what the room and the remote ask of the Stage, and keeps a board of its own.
class FakeGuestStage : public GuestStage {
public:
    bool stageOpen = false;
    bool isDrawing = false;
    StageTool currentTool = StageTool::pen;
    bool pinned = false;
    StageColor currentColor = StageColor::raw(QStringLiteral("#E5484D"));
    PaletteLayout currentLayout = PaletteLayout::standard();
    StageBoard stageBoard;
    // Commands in the order they came. Pin and colour changes leave no entry here, and pointer
    // repaints are counted apart in pointerRepaints.
    QStringList calls;
    QList<quintptr> kept;

    bool isOpen() const override { return stageOpen; }
    void open() override
    {
        calls << QStringLiteral("open");
        stageOpen = true;
        emit openChanged();
        emit changed();
    }
    void close() override
    {
        calls << QStringLiteral("close");
        stageOpen = false;
        // Emptied before the signals go out, so a listener already finds a closed Stage with no
        // marks. Tests of readings that finish late rely on this.
        stageBoard.clear();
        emit openChanged();
        emit changed();
    }
    bool drawing() const override { return isDrawing; }
    void setDrawing(bool on) override
    {
        calls << QStringLiteral("setDrawing:%1").arg(on);
        // Drawing needs an open Stage: turning it on while closed logs setDrawing:1 but leaves
        // isDrawing false.
        isDrawing = on && stageOpen;
        emit changed();
    }
    StageTool tool() const override { return currentTool; }
    void pick(StageTool tool) override
    {
        calls << QStringLiteral("pick:") + StageTools::rawValue(tool);
        currentTool = tool;
        // Picking a tool decides drawing by the tool alone, with no look at whether Stage is open.
        isDrawing = StageTools::takesClicks(tool);
        emit changed();
    }
    bool pin() const override { return pinned; }
    void setPin(bool on) override
    {
        pinned = on;
        emit changed();
    }
    StageColor color() const override { return currentColor; }
    void setColor(const StageColor& color) override
    {
        currentColor = color;
        emit changed();
    }
    PaletteLayout layout() const override { return currentLayout; }
    // The presenter's undo and clear are logged and leave the board alone, so a test's mark count
    // moves just through the guest calls and close.
    void undo() override { calls << QStringLiteral("undo"); }
    void clear() override { calls << QStringLiteral("clear"); }
    const StageBoard& board() const override { return stageBoard; }
    // The guest calls change the board without emitting changed. A test that needs the signal
    // emits it itself.
    void addGuest(const StageMark& mark) override
    {
        calls << QStringLiteral("addGuest");
        stageBoard.add(mark);
    }
    void undoGuest(qint64 guest) override
    {
        calls << QStringLiteral("undoGuest:%1").arg(guest);
        stageBoard.undo(StageAuthor::guestNumber(guest));
    }
    void removeGuestMark(const QUuid& id) override
    {
        calls << QStringLiteral("removeGuestMark");
        stageBoard.remove(id);
    }
    void clearGuest(qint64 guest) override
    {
        calls << QStringLiteral("clearGuest:%1").arg(guest);
        stageBoard.clear(StageAuthor::guestNumber(guest));
    }
    int pointerRepaints = 0;
    void pointersChanged() override { ++pointerRepaints; }
    QScreen* screen() const override { return QGuiApplication::primaryScreen(); }
    QList<quintptr> keptWindows() const override { return kept; }
};

// A connection as the room sees it: what was sent, whether it was closed.
class FakePeer : public GuestPeer {
public:
    std::optional<qint64> number;
    bool remote = false;
    QList<QByteArray> sent;
    bool closed = false;

    std::optional<qint64> guest() const override { return number; }
    void setGuest(qint64 n) override { number = n; }
    bool isRemote() const override { return remote; }
    void setRemote(bool r) override { remote = r; }
    void send(const QByteArray& json) override { sent << json; }
    void sendAndClose(const HostMessage& message) override
    {
        // Logged before closing, so types().last() is the farewell a turned away or dismissed
        // guest was given. Being closed does not stop send from logging, so a message sent too
        // late would show.
        sent << message.json();
        closed = true;
    }
    void close() override { closed = true; }

    // The "type" of every message sent, in order.
    QStringList types() const
    {
        QStringList out;
        for (const QByteArray& s : sent)
            out << QJsonDocument::fromJson(s).object().value(QStringLiteral("type")).toString();
        return out;
    }
    QJsonObject last() const
    {
        // An empty list gives an empty object, because QList::last needs at least one element.
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last()).object();
    }
};

// A tape whose state the test sets and whose commands it records.
class FakeTape : public RemoteTape {
public:
    bool isRecording = false;
    bool player = false;
    bool isPlaying = false;
    bool isIntervening = false;
    QStringList calls;

    bool recording() const override { return isRecording; }
    bool hasPlayer() const override { return player; }
    bool playing() const override { return isPlaying; }
    bool intervening() const override { return isIntervening; }
    void start() override { calls << QStringLiteral("start"); }
    void remoteStop() override { calls << QStringLiteral("remoteStop"); }
    void openPanel() override { calls << QStringLiteral("openPanel"); }
    void play() override { calls << QStringLiteral("play"); }
    void intervene() override { calls << QStringLiteral("intervene"); }
    void resume() override { calls << QStringLiteral("resume"); }
};

// A recogniser whose reads wait until the test lets each one go, with the lines it gives.
class GatedRecognizer : public TextRecognizer {
public:
    // Lets the next waiting (or future) read finish with these lines.
    void release(const QStringList& lines)
    {
        {
            // The answer is stored before the gate opens. The other way round, a woken read could
            // call takeFirst on an empty list.
            QMutexLocker lock(&m_mutex);
            m_answers << lines;
        }
        m_gate.release();
    }
    // Counts reads that have reached the gate, including those still waiting at it, so a rise
    // means that a reading has begun and not that it is done.
    int started() const
    {
        QMutexLocker lock(&m_mutex);
        return m_started;
    }
    // Warm-up pages (64 x 32) pass at once unless the test holds them too.
    bool gateWarmUp = false;

    Recognition recognize(const QImage& image, Level level, bool) override
    {
        // Warm-up pages that pass here are neither counted nor logged, so started and sizes speak
        // of real readings.
        if (!gateWarmUp && image.size() == QSize(64, 32)) return {};
        {
            // The details are noted before the wait, so a test can inspect the page while the read
            // is still held. This lock must end before acquire: kept, it would block release on
            // the same mutex, and neither side could go on.
            QMutexLocker lock(&m_mutex);
            ++m_started;
            m_levels << level;
            m_sizes << image.size();
            m_formats << image.format();
        }
        m_gate.acquire();
        QMutexLocker lock(&m_mutex);
        Recognition r;
        // Answers are used up in the order they were released, one for each read. An empty list
        // gives a reading that found nothing.
        for (const QString& line : m_answers.takeFirst())
            r.pieces.push_back(ReadPiece{QRectF(0, 0, 1, 1), line});
        return r;
    }
    // The three lists are returned as copies taken under the lock, since a reading on another
    // thread may be adding to them.
    QList<Level> levels() const
    {
        QMutexLocker lock(&m_mutex);
        return m_levels;
    }
    QList<QSize> sizes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sizes;
    }
    QList<QImage::Format> formats() const
    {
        QMutexLocker lock(&m_mutex);
        return m_formats;
    }

private:
    mutable QMutex m_mutex;
    QSemaphore m_gate;
    QList<QStringList> m_answers;
    QList<Level> m_levels;
    QList<QSize> m_sizes;
    QList<QImage::Format> m_formats;
    int m_started = 0;
};
