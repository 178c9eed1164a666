#pragma once

#include "KettlewingKit/Guests/GuestMessage.h"
#include "KettlewingNet/StageServerOwners.h"

#include <QObject>
#include <QString>
#include <optional>

class GuestPeer;
class GuestRoom;
class GuestStage;
class QTimer;
class RemoteTape;

// Runs Stage from a phone on the same network: a fresh code per opening, the guest room's server,
// one bound phone at a time, and the Stage's state sent back after every burst of changes.
// Main thread only.
class StageRemote : public QObject, public RemoteOwner {
    Q_OBJECT
public:
    static constexpr int tokenLength = 10;
    static constexpr int debounceMs = 60;

    StageRemote(GuestRoom& room, GuestStage& stage, RemoteTape& tape, QObject* parent = nullptr);
    ~StageRemote() override;

    // Over the shared guest room, the Stage controller and the tape, made on first use.
    static StageRemote& shared();
    static StageRemote* existing();

    // RemoteOwner: the server's calls.
    bool isOpen() const override { return m_open; }
    void received(const RemoteMessage& message, GuestConnection* from) override;
    void gone(GuestConnection* connection) override;
    void receive(const RemoteMessage& message, GuestPeer* from);
    void peerGone(GuestPeer* peer);

    bool connected() const { return m_conn != nullptr; }
    std::optional<QString> url() const { return m_url; }
    std::optional<QString> problem() const { return m_problem; }
    QString token() const { return m_token; }
    // The debounced push is waiting to go.
    bool pushPending() const;

    void open();
    void close();
    // The state to the bound phone, now.
    void push();
    RemoteState state() const;

signals:
    // isOpen, connected, url or problem changed.
    void changed();

private:
    void run(RemoteCommand command);
    void changeSeen();

    GuestRoom& m_room;
    GuestStage& m_stage;
    RemoteTape& m_tape;
    bool m_open = false;
    std::optional<QString> m_url;
    std::optional<QString> m_problem;
    QString m_token;
    GuestPeer* m_conn = nullptr;
    QTimer* m_debounce = nullptr;
    QList<QMetaObject::Connection> m_watch;
};
