#include "Kettlewing/Windows/ToolWindows.h"

#include "Kettlewing/Look/Theme.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace {
QList<QWidget*>& openList()
{
    static QList<QWidget*> windows;
    return windows;
}

// Leaves the list as soon as it begins to close, and is released then.
class ToolWindow final : public QWidget {
public:
    ToolWindow()
    {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        Q_ASSERT(thread() == QThread::currentThread());
        openList().removeAll(this);
        event->accept();
        deleteLater();
    }
};

QScreen* screenForNewWindow()
{
    // Where the pointer is takes a wait on the display server; with one screen it settles nothing.
    if (QGuiApplication::screens().size() > 1)
        if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}
} // namespace

QWidget* ToolWindows::show(const QString& title, QSize size, const Content& content)
{
    auto* window = new ToolWindow;
    window->setWindowTitle(title);
    Theme::tint(window);

    QPointer<QWidget> weak(window);
    const Close close = [weak] {
        if (weak) weak->close();
    };
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* body = content ? content(close) : nullptr) layout->addWidget(body);

    // The content may have asked for another size; the caller's size wins.
    window->resize(size);
    if (QScreen* screen = screenForNewWindow()) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    openList().append(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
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
