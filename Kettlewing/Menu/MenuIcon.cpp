/*
 * Turns the current TrayLook into a symbol, a label and a painted icon, and passes on its change
 * signal so the owner can fetch them again. Apart from that, it does the start-up work once, when
 * told the tray icon has shown.
 */
#include "Kettlewing/Menu/MenuIcon.h"

#include "Kettlewing/Core/TrayLook.h"
#include "Kettlewing/Look/PaintedIcon.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Menu/OpenWindowBridge.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

MenuIcon::MenuIcon(TrayLook& look, std::function<void(const QString&)> openWindow,
                   std::function<void()> bringToFront, QObject* parent)
    : QObject(parent), m_look(look), m_openWindow(std::move(openWindow)),
      m_bringToFront(std::move(bringToFront))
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
    // read on light and dark panels alike. Painted for the size the tray asks, when it asks.
    return PaintedIcon::make(
        [symbol = symbol()](QPainter& p, const QRectF& r) {
            // The symbol is copied into the painter, so a new look needs a new icon(). The shorter
            // side sets the size: a 24 by 16 rectangle gives 16.
            const int side = qRound(std::min(r.width(), r.height()));
            const QPixmap shape = Symbols::pixmap(symbol, side, Qt::black);
            const QPixmap face = Symbols::pixmap(symbol, side, Qt::white);
            if (face.isNull()) return;
            // Four black copies, each shifted by one unit, leave a thin edge around the white face
            // drawn last.
            for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                p.drawPixmap(QPointF(r.x() + dx, r.y() + dy), shape);
            p.drawPixmap(r.topLeft(), face);
        },
        {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}});
}

void MenuIcon::shown()
{
    if (m_opened) return;
    m_opened = true;
    // Done before the welcome check, so the opener is handed over also when the welcome is already
    // done.
    OpenWindowBridge::action() = m_openWindow;
    if (Platform::get<Defaults>().boolValue(QStringLiteral("welcomeDone")).value_or(false)) return;
    if (m_bringToFront) m_bringToFront();
    if (m_openWindow) m_openWindow(QStringLiteral("welcome"));
}
