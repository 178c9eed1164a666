#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class Caddow;
class ClickRing;
class Compositing;
class CrossWindow;
class HotKeyCenter;
class PointerEvents;
class SpotlightWindow;

// The mouse tools: click highlighting and crosshairs, each switched on and off (both off at
// every start), and finding the pointer, which shows once. They watch only the pointer's clicks
// and motion, never the keyboard, and nothing runs while the pointer is still. Main thread.
class MouseTools : public QObject {
    Q_OBJECT
public:
    // Where the pointer is now, in global coordinates; QCursor's by default.
    using PointerPosition = std::function<QPointF()>;

    MouseTools(PointerEvents& pointer, Compositing& compositing, HotKeyCenter& keys,
               PointerPosition position = {}, QObject* parent = nullptr);
    ~MouseTools() override;

    // The tools over the installed services and the app's hot keys, made on first use.
    static MouseTools& shared();

    bool highlighting() const { return m_highlighting; }
    bool crosshairs() const { return m_crosshairs; }

    // Flips click highlighting, watching clicks or letting go of them, with a toast.
    void toggleHighlight();
    // Flips the crosshairs: one window per display, following the pointer's motion.
    void toggleCrosshairs();
    // Dims every display but a closing circle around the pointer, once; calls don't cancel
    // one another.
    void findPointer();
    // Highlighting off (with its toast), then the crosshairs off.
    void stopAll();
    // Drops the tool's extra keys and, while the tool is on, takes them again.
    void applyKeys(const Caddow& caddow);

    // What tests look at.
    bool watchingClicks() const { return bool(m_clicks); }
    bool watchingMotion() const { return bool(m_motion); }
    QList<ClickRing*> ringsShown() const;
    int ringsMade() const { return int(m_rings.size()); }
    QList<CrossWindow*> crossWindows() const { return m_cross; }
    QList<SpotlightWindow*> spotlights() const;
    QPointF crossAt() const { return m_at; }
    // How often the crosshairs' position was published.
    int crossMoves() const { return m_crossMoves; }

signals:
    void highlightingChanged(bool on);
    void crosshairsChanged(bool on);

private:
    void ring(QPointF at, bool right);
    // Says why the session keeps `feature` from doing `what`.
    void refuse(const QString& what, const QString& feature);
    void moved(QPointF at);

    PointerEvents& m_pointer;
    Compositing& m_compositing;
    HotKeyCenter& m_keys;
    PointerPosition m_position;
    bool m_highlighting = false;
    bool m_crosshairs = false;
    std::shared_ptr<void> m_clicks;
    std::shared_ptr<void> m_motion;
    // Rings and lines follow a compositor that starts or stops.
    std::shared_ptr<void> m_compositorWatch;
    // Rings are kept and shown again: a busy presenter clicks often.
    std::vector<std::unique_ptr<ClickRing>> m_rings;
    QList<CrossWindow*> m_cross;
    QList<QPointer<SpotlightWindow>> m_spotlights;
    QPointF m_at;
    int m_crossMoves = 0;
};
