#include "Kettlewing/Shell/KettlewingApp.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Feedback/FeedbackSender.h"
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Keys/HotKeyRequest.h"
#include "Kettlewing/Shell/Notice.h"
#include "Platform/AppControl.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/ResidentMemory.h"

#include <QCoreApplication>
#include <QTimer>

KettlewingApp::KettlewingApp(Tools tools, Updates::Settings updateSettings, QObject* parent)
    : QObject(parent), m_tools(std::move(tools)), m_updates(std::move(updateSettings)), m_scenes(m_updates)
{
    connect(&m_inbox, &UrlInbox::urlArrived, this, [](const QByteArray& url) {
        if (!HotKeyRequest::receive(url)) FinderTools::shared().handle(url);
    });
    connect(&m_inbox, &UrlInbox::panelRequested, &m_scenes, &Scenes::openPanel);
    connect(&m_scenes, &Scenes::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KettlewingApp::stopTools);
    // Before anything else hears it: the tools start ahead of the jobs that wait for the icon.
    connect(&m_scenes, &Scenes::trayIconShown, this, &KettlewingApp::startAfterTheIcon);
}

KettlewingApp::~KettlewingApp()
{
    stopTools();
}

void KettlewingApp::finishLaunching()
{
    if (m_launching) return;
    m_launching = true;
    // A damaged or unwritable preferences file is said in the app, not only in the log.
    Platform::get<Defaults>().setTroubleHandler(
        [](const QString& message) { Notice::show(QStringLiteral("Kettlewing Preferences"), message); });
    // The icon first: it is what the user waits for, and nothing in it needs the tools started.
    m_scenes.showTrayIcon();
    if (m_scenes.trayIconHasShown()) startAfterTheIcon();
}

void KettlewingApp::startAfterTheIcon()
{
    if (!m_launching || hasFinishedLaunching()) return;
    // The end of a session takes the display away, often before any signal comes: the app ends
    // with it, in the same order as on Quit. Its own connection waits for the icon too.
    m_displayEnd = Platform::get<AppControl>().watchDisplayEnd([] { QCoreApplication::quit(); });
    FinderTools::shared().start();
    if (m_tools.startOnTools) m_tools.startOnTools();
    // With no tray the panel is the way in; it opens with the tools' state, not before it.
    if (m_scenes.hasNoTray()) m_scenes.openPanel();
    FeedbackSender::flushOutbox([] {});
    m_inbox.open();
    emit launched();
    // What start-up alone ran (most of the program's code) and the allocator's free blocks go
    // back once the jobs it queued have run; the app then rests.
    QTimer::singleShot(giveBackAfter, this, [] { Platform::get<ResidentMemory>().giveBack(); });
}

void KettlewingApp::tearDown()
{
    SharedObjects::destroyAll();
    Platform::reset();
}

void KettlewingApp::stopTools()
{
    if (m_stopped) return;
    m_stopped = true;
    if (m_tools.stopOnTools) m_tools.stopOnTools();
}
