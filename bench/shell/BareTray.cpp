// The floor for the start-up figure: a Qt program that shows one tray icon and nothing else.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pm(22, 22);
    pm.fill(QColor(0xD9, 0x99, 0x2B));
    QSystemTrayIcon tray{QIcon(pm)};
    tray.show();
    return app.exec();
}
