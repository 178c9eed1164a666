#pragma once

#include "KettlewingKit/Guide/MenuKeys.h"

#include <QWidget>

// The guide panel's content: "<app> shortcuts", the close hint, then up to four balanced
// columns of one block per menu (at most 18 rows each), or a line saying there's nothing.
class GuideView : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 240;
    static constexpr int columnSpacing = 22;
    static constexpr int margin = 18;

    GuideView(const QString& app, const QList<MenuGroup>& groups, const QString& closeHint,
              QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The floating window that holds a GuideView: frameless, above other windows, on every
// desktop, never taking the keyboard.
namespace GuidePanel {
// Shows a new panel centred on the monitor under the pointer, no larger than its work area
// less 80 pixels each way; none when there's no monitor.
QWidget* present(const QString& app, const QList<MenuGroup>& groups, const QString& closeHint);
} // namespace GuidePanel
