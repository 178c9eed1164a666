#pragma once

#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Shell/UrlInbox.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

// The application object: made once the platform services are installed, it owns the update
// holder, the scenes and the inbox of handed-over requests, finishes start-up, and from then on
// quits when the display goes away.
class KettlewingApp : public QObject {
    Q_OBJECT
public:
    // The registry's part of start-up and quitting.
    struct Tools {
        // Starts every tool that is switched on.
        std::function<void()> startOnTools;
        // Stops every tool that is switched on and lets go of what it holds; run on quit.
        std::function<void()> stopOnTools;
    };

    explicit KettlewingApp(Tools tools, Updates::Settings updateSettings = Updates::buildSettings(),
                           QObject* parent = nullptr);
    ~KettlewingApp() override;

    Updates& updates() { return m_updates; }
    Scenes& scenes() { return m_scenes; }
    UrlInbox& inbox() { return m_inbox; }

    // After the event loop runs: the tray icon appears; once it is on screen (Scenes::
    // trayIconShown, at once where there is no tray) the Finder tools start (the request token
    // is made on the first start), then every tool that is on, waiting feedback is sent, and
    // the requests that arrived meanwhile are handled in order. `giveBackAfter` later, the
    // memory only start-up used is handed back.
    void finishLaunching();
    static constexpr std::chrono::milliseconds giveBackAfter{1000};
    bool hasFinishedLaunching() const { return m_inbox.isOpen(); }

    // Stops the tools once; called when the app is about to quit, however it quits.
    void stopTools();

    // Destroys the app's controllers (SharedObjects), then the platform services, each newest
    // first. Called once the event loop has ended and before the application object goes: what
    // they hold (windows, threads, D-Bus connections) can't be let go once Qt's own threads have
    // ended, as they have when the process exits.
    static void tearDown();

signals:
    // Start-up has finished and the tray icon has shown.
    void launched();

private:
    void startAfterTheIcon();

    Tools m_tools;
    Updates m_updates;
    Scenes m_scenes;
    UrlInbox m_inbox;
    std::shared_ptr<void> m_displayEnd;
    bool m_launching = false;
    bool m_stopped = false;
};
