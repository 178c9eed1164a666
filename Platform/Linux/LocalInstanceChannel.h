#pragma once

#include "Platform/InstanceChannel.h"

#include <QByteArray>
#include <QObject>
#include <memory>

// The instance channel over a Unix stream socket in a private folder:
// $XDG_RUNTIME_DIR/kettlewing (or kettlewing-<uid> in $TMPDIR or /tmp without a runtime
// folder, or with one named that can't be made), mode 0700 and owned by us, else nothing is
// used. An exclusive lock on "instance.lock" decides the primary; it listens on "instance.sock".
// Every connection's peer uid is checked (SO_PEERCRED) before a byte is read. A message is one
// line, or a file in the folder that the line names; the primary answers "ok" once it has it,
// "no" when the file doesn't read.
class LocalInstanceChannel final : public InstanceChannel {
public:
    // `folder` empty: the standard folder described above.
    explicit LocalInstanceChannel(QByteArray folder = {});
    ~LocalInstanceChannel() override;

    Role claim(const QByteArray& message) override;
    std::optional<QByteArray> take(const QByteArray& reference) override;
    void discard(const QByteArray& reference) override;
    QByteArray failure() const override { return m_failure; }
    void startReceiving(std::function<void(const QByteArray&)> receiver,
                        std::function<void(const QByteArray&)> refused) override;

    static QByteArray standardFolder();
    QByteArray socketPath() const;

    // How long a later start waits for the primary to answer, and the primary for a request.
    static constexpr int answerTimeoutMs = 5000;
    void setAnswerTimeout(int ms) { m_timeoutMs = ms; }

private:
    bool prepareFolder();
    Role handOff(const QByteArray& message);

    QByteArray m_folder;
    QByteArray m_failure;
    int m_timeoutMs = answerTimeoutMs;
    int m_lockFd = -1;
    int m_listenFd = -1;
    struct Receiver;
    std::unique_ptr<Receiver> m_receiver;
};
