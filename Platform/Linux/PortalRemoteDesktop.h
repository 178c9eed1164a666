#pragma once

#include "Platform/ShortcutRemapper.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Types combinations into the focused window through one keyboard session of the desktop
// portal (org.freedesktop.portal.RemoteDesktop), for desktops whose compositor offers ordinary
// clients no virtual keyboard (GNOME, KDE Plasma). The session is asked for at the first
// `whenReady`, when the desktop shows its own question, and kept open for the rest of the run:
// later pastes ask nothing. A refusal, or a session the desktop closes, holds for the run too.
// Where the portal can restore a session (its interface from version 2 on), the restore token
// it hands back is kept in `tokenFile` (0600) for the next run. Key codes are positions, as the
// virtual keyboard's are; remaps stay what an ordinary Wayland client can't do. Main thread.
class PortalRemoteDesktop : public QObject, public ShortcutRemapper {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* interface = "org.freedesktop.portal.RemoteDesktop";
    static constexpr uint keyboard = 1;
    // The most of a token file that is read: a portal's token is a short text.
    static constexpr std::uintmax_t maxTokenBytes = 1024;

    enum class Session { unasked, asking, open, refused, closed };

    // `bus` is asked for its connection at the first `whenReady`, not before: a session bus that
    // is first reached on the main thread holds its messages until that thread's event loop runs.
    // `answerTimeoutMs`: how long the desktop's question may stay open.
    PortalRemoteDesktop(std::function<QDBusConnection()> bus, std::filesystem::path tokenFile,
                        int answerTimeoutMs = 120000);
    ~PortalRemoteDesktop() override;

    QString start(const std::vector<Shortcut>& from, Decide decide) override;
    void stop() override {}
    bool isRunning() const override { return false; }
    // Press and release events of the session's own keyboard: keys held on the user's keyboard
    // are not let go. Each is a call the portal answers later, made once the one before was
    // answered; the first it doesn't take (or doesn't answer in time) closes the session, and
    // then no key goes down, but those that did come up. Never waits.
    bool send(const Shortcut& combination) override;
    void sendThen(const Shortcut& combination, std::function<void(bool sent)> done) override;
    bool desktopDecides() const override { return true; }
    void whenReady(std::function<void(bool ready)> done) override;

    Session session() const { return m_session; }
    // Why the session isn't open, in words; empty while it is or before it was asked for.
    const QString& problem() const { return m_problem; }

    // The token kept in `file`: none when there is none. A file that isn't a short text of
    // printable ASCII in a regular file is moved aside as "<name>.damaged-<seconds>" first.
    static std::optional<QString> readToken(const std::filesystem::path& file);
    // Keeps `token` in `file` (0600, its folder 0700), or removes the file when there is none.
    static void writeToken(const std::filesystem::path& file, const std::optional<QString>& token);

    // What the steps to a session came to.
    struct Opened;

private slots:
    void closed(const QVariantMap& details);

private:
    void finish(const Opened& opened);
    // The key events that type `combination`, in order; none when it can't be typed now.
    std::vector<std::pair<int, bool>> keyEvents(const Shortcut& combination) const;
    void type(std::vector<std::pair<int, bool>> events, std::function<void(bool)> done);
    // Makes the next key call of the combinations waiting, if none is out.
    void sendNext();
    void notify(int keycode, bool pressed);

    QDBusConnection& bus();

    std::function<QDBusConnection()> m_connect;
    std::optional<QDBusConnection> m_bus;
    std::filesystem::path m_tokenFile;
    int m_answerTimeoutMs;
    Session m_session = Session::unasked;
    QString m_handle;
    QString m_problem;
    std::vector<std::function<void(bool)>> m_waiting;
    // The combinations being typed, in order: the first one's keys are going out.
    struct Typing;
    std::deque<std::unique_ptr<Typing>> m_typing;
    bool m_calling = false;
};
