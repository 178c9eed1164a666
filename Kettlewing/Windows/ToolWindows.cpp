#include "Kettlewing/Windows/ToolWindows.h"

#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Windows/WindowFit.h"

#include <QBasicTimer>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QList<QWidget*>& openList()
{
    static QList<QWidget*> windows;
    return windows;
}

std::chrono::milliseconds& closedKeepTime()
{
    static std::chrono::milliseconds kept = std::chrono::minutes(1);
    return kept;
}

class ToolWindow;
// The last window closed, hidden, for the next one to take: making the X window, handing it the
// icon and faulting in a fresh image is a good part of opening a small window. It is released
// after a while, so nothing of it stays while the app sits idle.
QPointer<ToolWindow>& keptWindow()
{
    static QPointer<ToolWindow> kept;
    return kept;
}

// Leaves the list as soon as it begins to close; its content is released then, and the window
// too unless it is kept as the spare.
class ToolWindow final : public QWidget {
public:
    explicit ToolWindow(ToolWindows::Kind kind) : m_kind(kind)
    {
        // A dialog is one to the window manager too (its type, transient for the app), so
        // tiling managers float it at its size.
        if (kind == ToolWindows::Kind::dialog)
            setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        else
            setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
        Theme::tint(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Each content the window holds is one use; a close action made for an earlier one is stale.
    quint64 begin() { return ++m_use; }
    quint64 use() const { return m_use; }
    ToolWindows::Kind kind() const { return m_kind; }
    void hold(QWidget* body)
    {
        // What the screen has no room for scrolls.
        m_body = WindowFit::scrolling(body);
        if (m_body) layout()->addWidget(m_body);
        // The minimum the layout gave the last content stays until the layout runs again, and
        // would hold this window to that content's size.
        layout()->activate();
    }
    void reopen()
    {
        m_release.stop();
        setWindowState(Qt::WindowNoState);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        Q_ASSERT(thread() == QThread::currentThread());
        openList().removeAll(this);
        event->accept();
        if (!onlyItsOwn()) {
            deleteLater();
            return;
        }
        // The content may be what asked to close, so it goes on a later turn; hidden now, so the
        // window can be taken again before then.
        if (m_body) {
            layout()->removeWidget(m_body);
            m_body->hide();
            m_body->deleteLater();
            m_body = nullptr;
        }
        if (keptWindow() && keptWindow() != this) keptWindow()->deleteLater();
        keptWindow() = this;
        m_release.start(int(closedKeepTime().count()), this);
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() != m_release.timerId()) return QWidget::timerEvent(event);
        m_release.stop();
        if (keptWindow() == this) keptWindow() = nullptr;
        deleteLater();
    }

private:
    // Whoever added a child or asked for deletion on close owns more of this window than the
    // factory knows how to clear; such a window is not handed on.
    bool onlyItsOwn() const
    {
        if (testAttribute(Qt::WA_DeleteOnClose)) return false;
        return std::all_of(children().begin(), children().end(),
                           [this](const QObject* o) { return o == layout() || o == m_body; });
    }

    QPointer<QWidget> m_body;
    QBasicTimer m_release;
    quint64 m_use = 0;
    ToolWindows::Kind m_kind;
};
} // namespace

QWidget* ToolWindows::show(const QString& title, QSize size, const Content& content, Kind kind)
{
    ToolWindow* window = keptWindow();
    if (window && window->kind() != kind) window = nullptr;
    if (window) {
        keptWindow() = nullptr;
        window->reopen();
    } else {
        window = new ToolWindow(kind);
    }
    window->setWindowTitle(title);

    QPointer<ToolWindow> weak(window);
    const quint64 use = window->begin();
    const Close close = [weak, use] {
        if (weak && weak->use() == use && openList().contains(weak.data())) weak->close();
    };
    window->hold(content ? content(close) : nullptr);

    // The content may have asked for another size; the caller's size wins where it fits.
    WindowFit::open(window, size);
    openList().append(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void ToolWindows::keepClosedFor(std::chrono::milliseconds time)
{
    closedKeepTime() = time;
}

QMessageBox* ToolWindows::makeConfirmation(const QString& message, const QString& info, const QString& ok,
                                           Risk risk)
{
    auto* box = new QMessageBox;
    box->setText(message);
    box->setInformativeText(info);
    QPushButton* yes = box->addButton(ok, risk == Risk::destructive ? QMessageBox::DestructiveRole
                                                                    : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(risk == Risk::destructive ? cancel : yes);
    box->setEscapeButton(cancel);
    Theme::tint(box);
    return box;
}

bool ToolWindows::confirm(const QString& message, const QString& info, const QString& ok, Risk risk)
{
    std::unique_ptr<QMessageBox> box(makeConfirmation(message, info, ok, risk));
    box->raise();
    box->activateWindow();
    box->exec();
    return confirmed(box.get());
}

bool ToolWindows::confirmed(const QMessageBox* box)
{
    QAbstractButton* chosen = box->clickedButton();
    if (!chosen) return false;
    const QMessageBox::ButtonRole role = box->buttonRole(chosen);
    return role == QMessageBox::AcceptRole || role == QMessageBox::DestructiveRole;
}

QList<QWidget*> ToolWindows::openWindows()
{
    return openList();
}
