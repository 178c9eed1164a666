#pragma once

#include "KettlewingKit/Guests/GuestMessage.h"
#include "KettlewingKit/Guests/WordFilter.h"
#include "KettlewingKit/Stage/StageMark.h"
#include "KettlewingNet/GuestServer.h"
#include "KettlewingNet/StageServerOwners.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class Defaults;
class GuestPeer;
class GuestStage;
class GuestStills;
class HandwritingReader;
class QTimer;
class QWidget;
class ScreenGrab;
class Sound;
class StampLibrary;
class TextRecognizer;

// The guest invite: who said hello with the code, who is approved, the guest marks waiting for
// the presenter, the guests' pointers and the four guest settings. It owns the one local-network
// server, which the phone remote shares. Main thread only.
class GuestRoom : public QObject, public GuestOwner {
    Q_OBJECT
public:
    struct Guest {
        qint64 id = 0;
        QString name;
        bool approved = false;
        GuestPeer* connection = nullptr;
    };
    struct Held {
        QUuid id;
        qint64 guest = 0;
        StageMark mark;
        QString reason;
    };
    struct Pointer {
        QPointF at;
        double seen = 0; // clock seconds
    };
    struct LivePointer {
        qint64 guest;
        QPointF at;
        StageColor color;
        QString name;
    };

    struct Services {
        GuestStage* stage = nullptr;
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TextRecognizer> recognizer;
        std::shared_ptr<ScreenGrab> grab;
        std::shared_ptr<Sound> sound;
        // Null: the shared library.
        StampLibrary* library = nullptr;
        // The server this room owns. Null: the guest engine's, made at the first start.
        std::function<GuestServer*(QObject* parent)> server;
        // Screen-recording access: granted now (asked quietly), and the gate that asks the user.
        std::function<bool()> screenAccess;
        std::function<void()> askScreenAccess;
        // Whether the phone remote is on (it keeps the server running).
        std::function<bool()> remoteIsOpen;
    };

    static constexpr double stillSeconds = 2.5;
    static constexpr double pointerSeconds = 2;
    static constexpr double deadlineSeconds = 10;
    static constexpr double recentSeconds = 20;
    static constexpr int recentMarks = 16;
    static constexpr double inkWidth = 4;
    static constexpr double stampSize = 56;
    // Hellos waiting for approval beyond this are turned away; a projected room stays readable.
    static constexpr int maxWaiting = 30;
    // A guest's held marks beyond this are dropped, as the board drops marks beyond its cap.
    static constexpr int maxHeldPerGuest = 50;
    // The hello sound plays at most this often.
    static constexpr double helloSoundSeconds = 1;

    static inline const QString previewReason = QStringLiteral("Preview");
    static inline const QString lateReason = QStringLiteral("Couldn't be read in time");
    static inline const QString startingReason = QStringLiteral("The handwriting reader is still starting");
    static inline const QString heldNote = QStringLiteral("Waiting for the presenter");

    explicit GuestRoom(Services services, QObject* parent = nullptr);
    ~GuestRoom() override;

    // Over the app's services and the Stage controller, made on first use.
    static GuestRoom& shared();
    // Whether `shared()` has been made (closing Stage need not make a room); until it is, a
    // room made apart that is open now.
    static GuestRoom* existing();

    // GuestOwner: the server's calls.
    bool isOpen() const override { return m_open; }
    void received(const GuestMessage& message, GuestConnection* from) override;
    void gone(GuestConnection* connection) override;

    // The same on a connection's peer; the server's calls come through these.
    void receive(const GuestMessage& message, GuestPeer* from);
    void peerGone(GuestPeer* peer);

    const QList<Guest>& guests() const { return m_guests; }
    const QList<Held>& held() const { return m_held; }
    const QHash<qint64, Pointer>& pointers() const { return m_pointers; }
    std::optional<QString> url() const { return m_url; }
    bool showsScreen() const { return m_showsScreen; }
    std::optional<QString> problem() const { return m_problem; }
    QString token() const { return m_token; }
    qint64 nextNumber() const { return m_next; }
    std::optional<QString> lastStill() const { return m_lastStill; }
    bool preview() const { return m_preview; }
    const WordFilter& filter() const { return m_filter; }
    const QStringList& allowedStamps() const { return m_allowedStamps; }
    bool sendScreen() const { return m_sendScreen; }

    // Each saves at once and tells the views.
    void setPreview(bool on);
    void setFilter(const WordFilter& filter);
    void setAllowedStamps(const QStringList& ids);
    void setSendScreen(bool on);
    // Writes the four settings; nothing until they were read.
    void save();

    void openPanel();
    void open();
    void close();
    QWidget* panel() const;

    // The presenter's actions on guests and held marks.
    void approve(qint64 id);
    void disconnect(qint64 id, const HostMessage& message);
    void disconnectEveryone();
    void show(const Held& held);
    void discard(const Held& held);
    // Empties the held list without a word to anyone.
    void discardAll();
    QString name(qint64 id) const;
    QList<LivePointer> livePointers(double now) const;
    QList<LivePointer> livePointers() const;

    // The Stage display in global top-left points.
    QRectF display() const;
    GuestServer& server() const { return *m_server; }
    GuestStage& stage() const { return *m_services.stage; }
    StampLibrary& library() const;

    // The still timer's tick: a still to every approved guest while the screen is shared.
    void sendStill();
    // Decides the handwriting checks whose deadline has passed (the deadline timer calls it).
    void decideDue();
    int pendingChecks() const { return int(m_checks.size()); }
    HandwritingReader& reader() const { return *m_reader; }
    GuestStills& stills() const { return *m_stillTaker; }
    bool stillTimerRunning() const;
    // The guest's recent ink, oldest first.
    QList<StageMark> recentInk(qint64 guest) const;

    // The QR code of an address, `size` pixels square; null when it can't be made.
    static QImage qr(const QString& text, int size);

signals:
    void openChanged();
    void guestsChanged();
    void heldChanged();
    void pointersChanged();
    void urlChanged();
    void problemChanged();
    void settingsChanged();

private:
    struct Recent {
        StageMark mark;
        double at;
    };
    struct Check {
        QUuid id;
        qint64 guest;
        StageMark mark;
        QList<StageMark> marks;
        double due;
    };

    void load();
    Guest* find(qint64 id);
    const Guest* find(qint64 id) const;
    void check(const StageMark& mark, qint64 guest);
    void result(const QUuid& id, const std::optional<QString>& word);
    void hold(qint64 guest, const StageMark& mark, const QString& reason, bool capped);
    // A held mark the presenter decided on leaves the guest's recent ink and the checks under way.
    void leaveChecks(const Held& held);
    void scheduleDeadline();
    void setProblem(std::optional<QString> problem);

    Services m_services;
    GuestServer* m_server = nullptr;
    HandwritingReader* m_reader = nullptr;
    GuestStills* m_stillTaker = nullptr;
    QTimer* m_stillTimer = nullptr;
    QTimer* m_deadlineTimer = nullptr;
    // Fires when the newest pointer has gone quiet for two seconds, so it is drawn no more.
    QTimer* m_pointerFade = nullptr;
    QPointer<QWidget> m_panel;

    bool m_open = false;
    QList<Guest> m_guests;
    QList<Held> m_held;
    QHash<qint64, Pointer> m_pointers;
    std::optional<QString> m_url;
    bool m_showsScreen = false;
    std::optional<QString> m_problem;
    QList<Check> m_checks;
    QHash<qint64, QList<Recent>> m_recentInk;
    bool m_preview = true;
    WordFilter m_filter;
    QStringList m_allowedStamps;
    bool m_sendScreen = true;
    QString m_token;
    qint64 m_next = 1;
    std::optional<QString> m_lastStill;
    bool m_loaded = false;
    // Counts invites, so that a still taken for one never reaches the next.
    int m_invite = 0;
    double m_lastHelloSound = -1e9;
};
