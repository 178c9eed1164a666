#pragma once

#include "Kettlewing/Screen/Overlay.h"
#include "Platform/Shot.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QMouseEvent;
class QVariantAnimation;
class ScreenTools;

// What the screen tools' views over one monitor share: the still, the overlay they belong to,
// the controller and the entrance of the hint. Points are measured from the monitor's
// top-left corner, in the still's points.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    OverlayView(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent = nullptr);

    const Shot& shot() const { return m_shot; }
    Overlay* overlay() const { return m_overlay; }
    ScreenTools& tools() const { return m_tools; }

    // The pixel under a point: each coordinate times the scale, truncated towards zero, and
    // kept within reach of the still however far the point lies.
    static QPoint pixelAt(QPointF point, double scale);

    // 0 before the hint has come in, 1 once it is in place.
    double hintShown() const { return m_hintShown; }

protected:
    // Called once the view is on screen: the place to install a key handler.
    virtual void cameOnScreen() {}
    // Where a mouse event puts the pointer in this view, to the device pixel: Qt hands widgets
    // positions rounded to whole points, which on a scaled screen leave pixels between them
    // out of reach; the window's own event has the position the window system gave.
    QPointF pointerAt(const QMouseEvent* event) const;

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Shot m_shot;
    // The last mouse event's position in the window, as the window system gave it.
    std::optional<QPointF> m_pointerInWindow;
    QPointer<Overlay> m_overlay;
    ScreenTools& m_tools;
    double m_hintShown;
    bool m_onScreen = false;
    QVariantAnimation* m_entrance = nullptr;
};
