#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

// Keeps Kettlewing to one running instance per user. The first start becomes the primary;
// a later start hands its message (a kettlewing:// URL, or nothing) to the primary and ends.
class InstanceChannel {
public:
    enum class Role {
        // This process is the one instance; call startReceiving() once the app object exists.
        primary,
        // Another instance runs and took the message; this process should end with success.
        handedOff,
        // Neither: the channel's folder is unsafe, or the running instance did not answer.
        failed,
    };

    virtual ~InstanceChannel() = default;

    // Called once, first thing in main() (no app object needed). Longest wait: a few seconds,
    // when an instance is starting and not yet answering.
    virtual Role claim(const QByteArray& message) = 0;
    // Why claim() failed, for the message on standard error; no secret is ever in it.
    virtual QByteArray failure() const = 0;
    // Primary only, after the app object exists: each message a later start hands over is
    // passed to `receiver` on the main thread, in arrival order. A message from another user
    // is refused and reported to `refused` with the reason.
    virtual void startReceiving(std::function<void(const QByteArray& message)> receiver,
                                std::function<void(const QByteArray& reason)> refused) = 0;

    // Every start is the primary and nothing ever arrives.
    static std::shared_ptr<InstanceChannel> unavailable();
    // Longest message accepted; longer ones are dropped whole.
    static constexpr int maxMessage = 64 * 1024;
};
