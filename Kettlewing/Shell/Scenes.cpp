#include "Kettlewing/Shell/Scenes.h"

#include "Kettlewing/Look/PaintedIcon.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Windows/WindowFit.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemLog.h"
#include "Platform/TrayHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {
QHash<QString, Scenes::Content>& contents()
{
    static QHash<QString, Scenes::Content> map;
    return map;
}

std::function<QWidget*(FeedbackKind)>& feedbackContent()
{
    static std::function<QWidget*(FeedbackKind)> make;
    return make;
}

Scenes::Content& panelContent()
{
    static Scenes::Content make;
    return make;
}

QIcon defaultTrayIcon()
{
    // An X11 tray paints the one size its slot has; the others are offered, painted if asked.
    return PaintedIcon::make(
        [](QPainter& p, const QRectF& r) {
            ToolTile::paint(p, r, Theme::brass(), QStringLiteral("cup.and.saucer"), false);
        },
        {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}});
}

void bringToFront(QWidget* w)
{
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

namespace {
QPointer<Scenes> appScenes;
}

QWidget* Scenes::open(const QString& id)
{
    return appScenes ? appScenes->openWindow(id) : nullptr;
}

Scenes::Scenes(Updates& updates, QObject* parent)
    : QObject(parent), m_updates(updates), m_tray(new QSystemTrayIcon(this))
{
    if (!appScenes) appScenes = this;
    m_tray->setIcon(defaultTrayIcon());
    m_tray->setToolTip(QStringLiteral("Kettlewing"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) togglePanel();
        // A quick second click after the panel closed arrives as a double click.
        else if (reason == QSystemTrayIcon::DoubleClick && !(m_panel && m_panel->isVisible()))
            openPanel();
    });
}

Scenes::~Scenes()
{
    delete m_panel;
    for (const auto& w : std::as_const(m_windows))
        delete w;
    for (const auto& [kind, w] : m_feedback)
        delete w;
}

void Scenes::showTrayIcon()
{
    m_tray->show();
    // Without a tray host (GNOME without an indicator extension) the icon would never
    // appear and nothing would open: the panel stands in as an ordinary window, opened by the
    // app once its tools have started. Qt knows of hosts it reaches over D-Bus as well.
    TrayHost& host = Platform::get<TrayHost>();
    m_noTray = !(QSystemTrayIcon::isSystemTrayAvailable() || host.present());
    if (m_noTray) systemLog(QStringLiteral("No system tray on this desktop; the panel opens as a window."));
    // A host that starts after the app (a login race) or stops while it runs.
    if (!m_trayWatch) m_trayWatch = host.watch([this] { followTrayHost(); });
}

void Scenes::followTrayHost()
{
    const bool noTray = !Platform::get<TrayHost>().present();
    if (noTray == m_noTray) return;
    m_noTray = noTray;
    if (noTray) {
        systemLog(QStringLiteral("The system tray has gone; the panel opens as a window."));
        if (m_panel) m_panel->endPopUp();
        openPanel();
    } else {
        systemLog(QStringLiteral("A system tray has come; the panel opens at its icon."));
        // The icon is the way in now: the window that stood in for it goes.
        if (m_panel) m_panel->endWindow();
    }
    emit trayChanged();
}

Scenes* Scenes::current()
{
    return appScenes;
}

void Scenes::setTrayIcon(const QIcon& icon)
{
    m_tray->setIcon(icon);
}

MenuPanelWindow* Scenes::panel()
{
    if (!m_panel) {
        m_panel = new MenuPanelWindow(m_updates);
        if (panelContent()) m_panel->setContent(panelContent()());
        connect(m_panel, &MenuPanelWindow::settingsRequested, this, [this] {
            m_panel->hide();
            openWindow(QString::fromLatin1(settingsID));
        });
        connect(m_panel, &MenuPanelWindow::bugReportRequested, this, [this] {
            m_panel->hide();
            openFeedback(FeedbackKind::bug);
        });
        connect(m_panel, &MenuPanelWindow::featureRequestRequested, this, [this] {
            m_panel->hide();
            openFeedback(FeedbackKind::feature);
        });
        connect(m_panel, &MenuPanelWindow::quitRequested, this, &Scenes::quitRequested);
    }
    return m_panel;
}

void Scenes::openPanel()
{
    if (m_noTray)
        panel()->showAsWindow(noTrayNote());
    else
        panel()->popUp(trayIconRect());
}

QRect Scenes::trayIconRect() const
{
    if (m_noTray || !m_tray->isVisible()) return {};
    // An icon that an XEmbed tray took into its own window is placed by that window: Qt answers
    // the corner of the tray, so the window system is asked where the icon's window is.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QSystemTrayIconSys") || !w->testAttribute(Qt::WA_WState_Created)) continue;
        const std::optional<QRect> place = Platform::get<RunningApps>().placeOfOurs(w->winId());
        const QScreen* screen = place ? QGuiApplication::screenAt(place->center()) : nullptr;
        if (!screen) screen = w->screen();
        if (!place || !screen) break;
        // A scaled screen keeps its native top-left corner as its logical one.
        const qreal ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        const QPointF origin = screen->geometry().topLeft();
        const QPointF topLeft = origin + (QPointF(place->topLeft()) - origin) / ratio;
        return QRectF(topLeft, QSizeF(place->size()) / ratio).toAlignedRect();
    }
    return m_tray->geometry();
}

QString Scenes::noTrayNote()
{
    return QStringLiteral(
        "This desktop shows no tray icons, so Kettlewing opens here. Start Kettlewing again to "
        "bring this window back. (On GNOME, an AppIndicator extension adds a tray.)");
}

void Scenes::togglePanel()
{
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    else
        openPanel();
}

QWidget* Scenes::makeWindow(const QString& title, QWidget* content)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(title);
    Theme::tint(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) layout->addWidget(content);
    return window;
}

QWidget* Scenes::openWindow(const QString& id)
{
    if (QWidget* open = window(id)) {
        bringToFront(open);
        return open;
    }
    const Content& make = contents().value(id);
    if (!make && (id == QLatin1String(settingsID) || id == QLatin1String(welcomeID))) {
        // An empty window looks like a dead button; say it in the log instead.
        systemLog(QStringLiteral("The \"%1\" window has nothing to show; not opened.").arg(id));
        return nullptr;
    }
    QWidget* w = nullptr;
    if (id == QLatin1String(settingsID)) {
        // Its pages and sidebar scroll by themselves.
        w = makeWindow(QStringLiteral("Kettlewing Settings"), make());
        WindowFit::open(w, QSize(860, 600));
    } else if (id == QLatin1String(welcomeID)) {
        w = makeWindow(QStringLiteral("Welcome to Kettlewing"), WindowFit::scrolling(make()));
        w->layout()->setSizeConstraint(QLayout::SetFixedSize);
        WindowFit::open(w, w->sizeHint());
    } else {
        return nullptr;
    }
    m_windows.insert(id, w);
    bringToFront(w);
    return w;
}

QWidget* Scenes::openFeedback(std::optional<FeedbackKind> kind)
{
    const FeedbackKind k = kind.value_or(FeedbackKind::bug);
    if (QWidget* open = feedbackWindow(k)) {
        bringToFront(open);
        return open;
    }
    if (!feedbackContent()) {
        systemLog(QStringLiteral("The feedback form (%1) has nothing to show; not opened.").arg(rawValue(k)));
        return nullptr;
    }
    QWidget* w = makeWindow(QStringLiteral("Feedback"), WindowFit::scrolling(feedbackContent()(k)));
    w->setProperty("feedbackKind", rawValue(k));
    w->layout()->setSizeConstraint(QLayout::SetFixedSize);
    WindowFit::open(w, w->sizeHint());
    m_feedback[k] = w;
    bringToFront(w);
    return w;
}

QWidget* Scenes::window(const QString& id) const
{
    return m_windows.value(id).data();
}

QWidget* Scenes::feedbackWindow(FeedbackKind kind) const
{
    const auto it = m_feedback.find(kind);
    return it == m_feedback.end() ? nullptr : it->second.data();
}

int Scenes::feedbackWindowCount() const
{
    int n = 0;
    for (const auto& [kind, w] : m_feedback)
        n += w ? 1 : 0;
    return n;
}

void Scenes::setWindowContent(const QString& id, Content content)
{
    contents().insert(id, std::move(content));
}

void Scenes::setFeedbackContent(std::function<QWidget*(FeedbackKind)> content)
{
    feedbackContent() = std::move(content);
}

void Scenes::setPanelContent(Content content)
{
    panelContent() = std::move(content);
}
