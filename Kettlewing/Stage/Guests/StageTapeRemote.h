#pragma once

#include "Kettlewing/Stage/Guests/RemoteTape.h"

#include <QPointer>

class StageTape;
class TapePlayer;

// The phone remote's view of the lesson tape: the store's recording and its current player.
// `changed` comes only when one of the four readings changed.
class StageTapeRemote final : public RemoteTape {
public:
    explicit StageTapeRemote(StageTape& store, QObject* parent = nullptr);

    bool recording() const override;
    bool hasPlayer() const override;
    bool playing() const override;
    bool intervening() const override;
    void start() override;
    void remoteStop() override;
    void openPanel() override;
    void play() override;
    void intervene() override;
    void resume() override;

private:
    // What the phone shows of the tape.
    struct Shown {
        bool recording = false, player = false, playing = false, intervening = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown shown() const;
    // Follows the store's current player, whose play state the phone shows.
    void follow();
    // Tells of a change only when what the phone shows changed.
    void passOn();

    StageTape& m_store;
    QPointer<TapePlayer> m_player;
    QMetaObject::Connection m_playerChanged;
    Shown m_shown;
};
