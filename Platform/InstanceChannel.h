#pragma once

#include "KettlewingKit/Finder/HandOverFile.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

// Keeps Kettlewing to one running instance per user. The first start becomes the primary;
// a later start hands its message (a kettlewing:// URL, or nothing) to the primary and ends.
// A message longer than a line travels as a file left in the channel's private folder, and the
// line names it (HandOverFile); the primary reads that file once and removes it.
class InstanceChannel {
public:
    enum class Role {
        // This process is the one instance; call startReceiving() once the app object exists.
        primary,
        // Another instance runs and took the message; this process should end with success.
        handedOff,
        // Another instance runs and refused the message (its file didn't read); it told the user.
        refused,
        // None of these: the channel's folder is unsafe, or the running instance did not answer.
        failed,
    };

    virtual ~InstanceChannel() = default;

    // Called once, first thing in main() (no app object needed). Longest wait: a few seconds,
    // when an instance is starting and not yet answering. `message` may be a reference to a file
    // left in the channel's folder: handed over as it is, or taken with take() by the primary.
    virtual Role claim(const QByteArray& message) = 0;
    // Primary only: the message of a file a reference names, read once and removed; nothing when
    // it can't be read, and failure() says why.
    virtual std::optional<QByteArray> take(const QByteArray& reference) = 0;
    // The file a reference names, removed unread: a request that reached no instance.
    virtual void discard(const QByteArray& reference) = 0;
    // Why claim() or take() failed, for the message on standard error; no secret is ever in it.
    virtual QByteArray failure() const = 0;
    // Primary only, after the app object exists: each message a later start hands over is
    // passed to `receiver` on the main thread, in arrival order. A message from another user
    // is refused and reported to `refused` with the reason. A connection that sends nothing, or
    // whose start stops waiting before it is answered, is dropped unreported: that start says
    // so itself, or tries again.
    // The primary's claim() also removes request files that starts killed on their way left.
    virtual void startReceiving(std::function<void(const QByteArray& message)> receiver,
                                std::function<void(const QByteArray& reason)> refused) = 0;

    // Every start is the primary and nothing ever arrives.
    static std::shared_ptr<InstanceChannel> unavailable();
    // Longest line accepted; a longer message goes through a file, a longer line is dropped whole.
    static constexpr int maxMessage = int(HandOverFile::maxLine);
};
