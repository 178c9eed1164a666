#pragma once

#include "Kettlewing/Look/ScrollColumn.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <memory>

// Checks that views give wrapped text the room it needs.
namespace TextFit {

// Shows `pane` in the app's scrolling column, `width` wide.
inline std::unique_ptr<QScrollArea> hosted(QWidget* pane, int width = 560, int height = 600)
{
    auto area = std::make_unique<ScrollColumn>();
    area->setWidget(pane);
    area->resize(width, height);
    area->show();
    // Laid out again as the bar comes and goes: a few rounds.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    return area;
}

// The visible wrapped texts under `root` that got less height than they need at their width.
inline QStringList clipped(const QWidget* root)
{
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->wordWrap() || !l->isVisible() || l->text().isEmpty()) continue;
        if (l->height() < l->heightForWidth(l->width()))
            out << QStringLiteral("%1 (%2 of %3)")
                       .arg(l->text().left(40))
                       .arg(l->height())
                       .arg(l->heightForWidth(l->width()));
    }
    return out;
}

} // namespace TextFit
