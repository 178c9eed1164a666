#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

// sway's IPC (the i3 IPC protocol on $SWAYSOCK): one exchange per connection, or a connection
// kept open for the events it subscribed to.
class SwayIpc {
public:
    explicit SwayIpc(QByteArray socket);

    // The i3 IPC message types used.
    static constexpr quint32 runCommand = 0;
    static constexpr quint32 getWorkspaces = 1;
    static constexpr quint32 subscribe = 2;
    static constexpr quint32 getTree = 4;
    static constexpr quint32 getVersion = 7;
    static constexpr quint32 getConfig = 9;
    // Events carry this bit in their type; the window event is 3 after it.
    static constexpr quint32 eventBit = 0x80000000u;
    static constexpr quint32 windowEvent = eventBit | 3;
    // How long one exchange may take.
    static constexpr int answerMs = 2000;
    // A reply larger than this is not read.
    static constexpr quint32 maxReply = 16 * 1024 * 1024;

    const QByteArray& socket() const { return m_socket; }
    // The reply's payload; none when sway doesn't answer in time or answers another type.
    std::optional<QByteArray> ask(quint32 type, const QByteArray& payload) const;
    // Runs a command list; true when sway ran every command of it.
    bool run(const QString& command) const;
    // The reply of `type` parsed; undefined when there was none.
    QJsonValue askJson(quint32 type) const;

    // A connection subscribed to `events` (a JSON list of names), telling each event's type
    // and payload on the main thread until dropped. Null when sway refused the subscription.
    class Subscription;
    std::shared_ptr<Subscription>
    listen(const QByteArray& events, std::function<void(quint32 type, const QByteArray& payload)> told) const;

private:
    QByteArray m_socket;
};

class SwayIpc::Subscription {
public:
    Subscription(int fd, std::function<void(quint32, const QByteArray&)> told);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    void read();
    int m_fd;
    QByteArray m_pending;
    std::function<void(quint32, const QByteArray&)> m_told;
    std::unique_ptr<QSocketNotifier> m_readable;
};
