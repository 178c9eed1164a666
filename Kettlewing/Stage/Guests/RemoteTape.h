#pragma once

#include <QObject>

// What the phone remote uses of the lesson tape: its store's recording and current player
// (StageTapeRemote in the app). With `none()` nothing records or plays, and the tape commands
// do nothing.
class RemoteTape : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool recording() const = 0;
    // A tape player is current (its window is open).
    virtual bool hasPlayer() const = 0;
    virtual bool playing() const = 0;
    virtual bool intervening() const = 0;

    // Starts a recording.
    virtual void start() = 0;
    // Stops a recording, otherwise pauses the current player.
    virtual void remoteStop() = 0;
    // Fronts the Lesson Tape panel, making it when needed.
    virtual void openPanel() = 0;
    // The current player's operations; nothing without one.
    virtual void play() = 0;
    virtual void intervene() = 0;
    virtual void resume() = 0;

    static RemoteTape& none();

signals:
    // Recording, the player, playing or stepping in changed.
    void changed();
};
