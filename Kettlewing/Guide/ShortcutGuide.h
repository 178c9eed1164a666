#pragma once

#include "KettlewingKit/Guide/GuideRules.h"
#include "KettlewingKit/Guide/MenuKeys.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppMenus;
class Clock;
class Defaults;
class KeyActivity;
class QTimer;
class QWidget;
class RunningApps;

// The shortcut guide: reads the front app's menus and shows their shortcuts in a panel that
// takes no focus; also while ⌘ (Super) alone is held for a second when "guide.holdCommand"
// is on. One instance on the main thread for the life of the process.
class ShortcutGuide : public QObject {
    Q_OBJECT
public:
    static constexpr const char* holdCommandKey = "guide.holdCommand";
    static constexpr int pollMs = 100;
    // One deadline for a whole menu read.
    static constexpr double readDeadline = 1.5;

    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<RunningApps> apps;
        std::shared_ptr<AppMenus> menus;
        std::shared_ptr<KeyActivity> keys;
        // Whether the registry has the tool on, and its shortcut's text (empty when none).
        std::function<bool()> isOn;
        std::function<QString()> shortcutText;
        // Runs `work` off the main thread, then `done` on it.
        std::function<void(std::function<void()> work, std::function<void()> done)> background;
        qint64 ownPid = 0;
    };

    static ShortcutGuide& shared();
    static Services installedServices();
    explicit ShortcutGuide(Services services, QObject* parent = nullptr);
    ~ShortcutGuide() override;

    bool holdCommand() const { return m_holdCommand; }
    // Stores the option and restarts the poll.
    void setHoldCommand(bool on);
    void start();
    void stop();
    // Reads the front app's menus and presents the panel.
    void show();
    // The same for the window the user had before one of ours came in front (the settings
    // window): the active window when it is another app's, else the frontmost ordinary window
    // of another app. False, and nothing shown, when no other app shows a window.
    bool showForPrevious();
    void hide();
    // Hides an open panel, else shows one.
    void toggle();

    QWidget* panel() const { return m_panel; }
    bool isPolling() const;
    // One tick of the hold-⌘ poll; the timer calls it, tests too.
    void poll();

signals:
    void holdCommandChanged();
    void panelChanged();

private:
    void read(qint64 pid, bool heldOpen);
    void present(const QString& name, const QList<MenuGroup>& groups, bool heldOpen);

    Services m_s;
    bool m_holdCommand = false;
    QTimer* m_timer;
    std::shared_ptr<void> m_keyWatch;
    GuideRules::HoldCommand m_hold;
    QPointer<QWidget> m_panel;
    bool m_showing = false;
    // Only the latest read presents; one that ends after ⌘ went up shows nothing.
    quint64 m_generation = 0;
};
