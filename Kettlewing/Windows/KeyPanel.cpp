#include "Kettlewing/Windows/KeyPanel.h"

#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QGuiApplication>
#include <QVBoxLayout>

KeyPanel::KeyPanel(QWidget* content, QSize size, bool allDesktops)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_content(content),
      m_allDesktops(allDesktops)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_content) layout->addWidget(m_content);
    // Only once the app was active with the panel up: the key that opens it comes while
    // another app is active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            m_appWasActive = m_appWasActive || isVisible();
        } else if (m_appWasActive && isVisible()) {
            hide();
            Q_EMIT hiddenOnDeactivation();
        }
    });
}

void KeyPanel::present(quint32 userTime)
{
    auto& windows = Platform::get<RunningApps>();
    const quint64 id = quint64(winId());
    if (m_allDesktops) windows.setOnAllDesktops(id);
    // A pop-up, not a window of its own: no task bar button (IceWM gives one to any tool window).
    windows.keepOffTaskbar(id);
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) m_appWasActive = true;
    show();
    raise();
    activateWindow();
    // Qt's own request carries the last time Qt saw, older than the hot key's press when the
    // press reached only the grab, so a manager that prevents focus stealing would refuse it.
    windows.activate(id, userTime);
    if (m_content) m_content->setFocus(Qt::ActiveWindowFocusReason);
}
