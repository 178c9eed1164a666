#include "Kettlewing/Screen/OverlayWindow.h"

#include <QKeyEvent>
#include <QPainter>

OverlayWindow::OverlayWindow(QWidget* parent) : QWidget(parent)
{
    // Bypassing the window manager keeps the window exactly over its monitor, above panels,
    // and on every workspace.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    setWindowTitle(QStringLiteral("Kettlewing overlay"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(false);
}

void OverlayWindow::setContent(QWidget* content)
{
    m_content = content;
    if (!content)
        return;
    content->setParent(this);
    content->setFocusPolicy(Qt::NoFocus);
    content->setGeometry(rect());
    content->installEventFilter(this);
    content->show();
}

void OverlayWindow::resizeEvent(QResizeEvent*)
{
    if (m_content)
        m_content->setGeometry(rect());
}

void OverlayWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Esc is never passed on, also when no overlay is current.
        if (Overlay* overlay = Overlay::current())
            overlay->end();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    emit painted();
}

bool OverlayWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Paint)
        emit painted();
    return QWidget::eventFilter(watched, event);
}
