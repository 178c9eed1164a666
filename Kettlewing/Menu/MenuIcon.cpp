#include "Kettlewing/Menu/MenuIcon.h"

#include "Kettlewing/Core/TrayLook.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Menu/OpenWindowBridge.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"

#include <QPainter>
#include <QPixmap>

MenuIcon::MenuIcon(TrayLook& look, std::function<void(const QString&)> openWindow,
                   std::function<void()> bringToFront, QObject* parent)
    : QObject(parent), m_look(look), m_openWindow(std::move(openWindow)), m_bringToFront(std::move(bringToFront))
{
    connect(&look, &TrayLook::changed, this, &MenuIcon::changed);
}

QString MenuIcon::symbol() const
{
    const auto look = m_look.current();
    return look ? look->symbol : QStringLiteral("wrench.and.screwdriver");
}

QString MenuIcon::label() const
{
    const auto look = m_look.current();
    return look ? look->label : QStringLiteral("Kettlewing");
}

QIcon MenuIcon::icon() const
{
    // Tray icons carry no tint of their own: drawn in plain white with a dark outline so they
    // read on light and dark panels alike.
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48}) {
        QPixmap shape = Symbols::pixmap(symbol(), side, Qt::black);
        QPixmap face = Symbols::pixmap(symbol(), side, Qt::white);
        if (face.isNull()) continue;
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                p.drawPixmap(dx, dy, shape);
            p.drawPixmap(0, 0, face);
        }
        icon.addPixmap(pm);
    }
    return icon;
}

void MenuIcon::shown()
{
    if (m_opened) return;
    m_opened = true;
    OpenWindowBridge::action() = m_openWindow;
    if (Platform::get<Defaults>().boolValue(QStringLiteral("welcomeDone")).value_or(false)) return;
    if (m_bringToFront) m_bringToFront();
    if (m_openWindow) m_openWindow(QStringLiteral("welcome"));
}
