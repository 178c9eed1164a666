// The floor for the start-up and panel figures: a Qt program that shows one tray icon and, on a
// click, a plain popup of the panel's size beside it.
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>

namespace {
class Popup : public QWidget {
public:
    Popup() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) { resize(330, 420); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF4, 0xEF, 0xE6));
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignTop | Qt::AlignLeft, QStringLiteral("Panel"));
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) hide();
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pm(22, 22);
    pm.fill(QColor(0xD9, 0x99, 0x2B));
    QSystemTrayIcon tray{QIcon(pm)};
    std::unique_ptr<Popup> popup;
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason) {
        if (!popup) popup = std::make_unique<Popup>();
        const QRect icon = tray.geometry();
        popup->move(icon.right() - popup->width(), icon.top() - popup->height() - 4);
        popup->show();
    });
    tray.show();
    return app.exec();
}
