#include "Kettlewing/Shell/QuitOnSignal.h"
#include "Platform/Linux/InstallLinux.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kettlewing"));
    QApplication::setQuitOnLastWindowClosed(false);
    Platform::installLinuxBackends();
    QuitOnSignal signals_;

    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xD9, 0x99, 0x2B));
        p.setPen(Qt::NoPen);
        p.drawEllipse(3, 3, 16, 16);
    }
    QSystemTrayIcon tray{QIcon(pm)};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit Kettlewing"), &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Kettlewing"));
    tray.show();
    return app.exec();
}
