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
