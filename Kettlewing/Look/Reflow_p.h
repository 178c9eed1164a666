#pragma once

#include <QLayout>
#include <QStyle>
#include <QWidget>
#include <algorithm>

// What the reflowing layouts share.
namespace Reflow {
// The height `item` takes at `width`: the lines a wrapping one needs there, else its own.
inline int heightAt(const QLayoutItem* item, int width)
{
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::clamp(height, item->minimumSize().height(),
                      std::max(item->minimumSize().height(), item->maximumSize().height()));
}

// The narrowest width, up to `room`, at which a wrapping `item` takes no more lines than it does in
// all of `room`: a short text wants its one line, where its own size hint (Qt's guess at a
// pleasing shape for a paragraph) would break it early. Other items want their size hint.
inline int naturalWidth(const QLayoutItem* item, int room)
{
    const int hint = item->sizeHint().width();
    if (!item->hasHeightForWidth() || hint >= room) return std::min(hint, room);
    const int goal = item->heightForWidth(room);
    int low = hint, high = room;
    if (item->heightForWidth(low) <= goal) return low;
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        (item->heightForWidth(mid) <= goal ? high : low) = mid;
    }
    return high;
}

// `given` where it was set, else the style's spacing for the widget `layout` is in.
inline int spacing(const QLayout* layout, int given, QStyle::PixelMetric metric)
{
    if (given >= 0) return given;
    QObject* owner = layout->parent();
    if (!owner) return 0;
    if (owner->isWidgetType()) {
        auto* w = static_cast<QWidget*>(owner);
        return std::max(0, w->style()->pixelMetric(metric, nullptr, w));
    }
    return std::max(0, static_cast<QLayout*>(owner)->spacing());
}
} // namespace Reflow
