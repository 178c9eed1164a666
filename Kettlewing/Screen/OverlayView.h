#pragma once

#include "Kettlewing/Screen/Overlay.h"
#include "Platform/Shot.h"

#include <QPointer>
#include <QWidget>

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

    void showEvent(QShowEvent* event) override;

private:
    Shot m_shot;
    QPointer<Overlay> m_overlay;
    ScreenTools& m_tools;
    double m_hintShown;
    bool m_onScreen = false;
    QVariantAnimation* m_entrance = nullptr;
};
