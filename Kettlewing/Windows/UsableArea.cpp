#include "Kettlewing/Windows/UsableArea.h"

#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QScreen>

QRect usableArea(const QScreen* screen)
{
    if (!screen) return {};
    const QRect whole = screen->geometry();
    const QRect area = Platform::get<RunningApps>().workArea(QRectF(whole)).toAlignedRect() & whole;
    return area.isEmpty() ? whole : area;
}
