#include "Kettlewing/Screen/OverlayWindow.h"

#include "Platform/Compositing.h"
#include "Platform/Platform.h"

#include <QKeyEvent>
#include <QPainter>

OverlayWindow::OverlayWindow(QWidget* parent, bool takesKeys) : QWidget(parent)
{
    if (takesKeys && Platform::get<Compositing>().nested()) {
        // A nesting compositor gives the keyboard only to a window it manages, and
        // draws its full-screen windows above the panels; it hands the focus back on close.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::NoDropShadowWindowHint);
        setWindowState(Qt::WindowFullScreen);
    } else {
        // Bypassing the window manager keeps the window exactly over its monitor, above panels,
        // and on every workspace.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    }
    setWindowTitle(QStringLiteral("Kettlewing overlay"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    // Nothing here looks different when active: with equal groups, the activation that follows
    // the first frame repaints nothing (a whole screen, every opening). Both groups are set, so
    // neither is resolved again from the app's palette later.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        const QBrush brush = p.brush(QPalette::Active, r);
        p.setBrush(QPalette::Active, r, brush);
        p.setBrush(QPalette::Inactive, r, brush);
    }
    setPalette(p);
    setAutoFillBackground(false);
}

void OverlayWindow::setContent(QWidget* content)
{
    m_content = content;
    if (!content) return;
    content->setParent(this);
    content->setFocusPolicy(Qt::NoFocus);
    content->setGeometry(rect());
    content->installEventFilter(this);
    content->show();
}

void OverlayWindow::setSeeThrough()
{
    m_seeThrough = true;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OverlayWindow::resizeEvent(QResizeEvent*)
{
    if (m_content) m_content->setGeometry(rect());
}

void OverlayWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Esc is never passed on, also when no overlay is current.
        if (Overlay* overlay = Overlay::current()) overlay->end();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayWindow::focusInEvent(QFocusEvent*)
{
    // QWidget repaints the whole window on a focus change; nothing here shows focus.
}

void OverlayWindow::focusOutEvent(QFocusEvent*) {}

void OverlayWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_seeThrough) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
    } else {
        p.fillRect(rect(), Qt::black);
    }
    emit painted();
}

bool OverlayWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Paint) emit painted();
    return QWidget::eventFilter(watched, event);
}
