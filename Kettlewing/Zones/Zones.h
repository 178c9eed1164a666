#pragma once

#include "KettlewingKit/Windows/ZoneLayout.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Defaults;
class HotKeyCenter;
class PointerEvents;
class RunningApps;
class SystemLog;
struct PointerState;

// A monitor as the zones see it: its name (the key of "zones.byScreen") and its whole
// rectangle in global top-left coordinates.
struct ZoneDisplay {
    QString name;
    QRectF geometry;

    friend bool operator==(const ZoneDisplay&, const ZoneDisplay&) = default;
};

// The panel that shows one display's zones during a drag. Dropping it takes it off the screen.
class ZoneOverlayPanel {
public:
    virtual ~ZoneOverlayPanel() = default;
    // `zones` in the panel's own coordinates (origin at the area's top-left corner).
    virtual void show(const std::vector<QRectF>& zones, std::optional<int> highlight) = 0;
};

// The zones tool: snaps other applications' windows into the zones of each display's layout,
// by a drag with the drag key held or by ⌃⌥⌘ and a number, and gives a snapped
// window its old frame back. One instance on the main thread for the life of the process.
class Zones : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<RunningApps> windows;
        std::shared_ptr<PointerEvents> pointer;
        std::shared_ptr<SystemLog> log;
        HotKeyCenter* keys = nullptr;
        // The connected displays, the primary one first.
        std::function<QList<ZoneDisplay>()> displays;
        // A panel covering `area` (global top-left coordinates), not yet shown.
        std::function<std::unique_ptr<ZoneOverlayPanel>(const QRectF& area)> makeOverlay;
        // The alert sound of an action that can't act.
        std::function<void()> beep;
        // Runs `work` on the main thread after `ms` milliseconds.
        std::function<void(int ms, std::function<void()> work)> later;
        // A toast saying why an action did nothing.
        std::function<void(const QString& title, const QString& detail)> toast;
    };

    static constexpr int maxOriginals = 50;
    static constexpr int snapDelayMs = 50;
    // How far (|dx| + |dy|) a window's corner must move before a drag counts.
    static constexpr double dragThreshold = 4;
    // How long a snapped window has to reach its zone before the manager counts as refusing.
    static constexpr int placeWaitMs = 1000;
    static constexpr int placeCheckMs = 100;

    static Zones& shared();
    static Services installedServices();

    // Reads the four settings.
    explicit Zones(Services services, QObject* parent = nullptr);
    ~Zones() override;

    const std::vector<ZoneLayout>& layouts() const { return m_layouts; }
    const QMap<QString, QString>& byScreen() const { return m_byScreen; }
    QString modifier() const { return m_modifier; }
    bool numberKeys() const { return m_numberKeys; }
    // Each stores itself at once; numberKeys registers or drops the zone keys.
    void setLayouts(std::vector<ZoneLayout> layouts);
    void setByScreen(QMap<QString, QString> byScreen);
    void setModifier(const QString& modifier);
    void setNumberKeys(bool on);

    // Watches clicks in other applications and takes the zone keys; stop undoes both and takes
    // the overlay away. The frames remembered for restoring stay.
    void start();
    void stop();
    bool isStarted() const { return bool(m_clicks); }
    // Drops the zone keys, then takes them again while started and numberKeys is on.
    void applyKeys();

    // The layout a display uses: its stored choice, else the first layout, else "Halves".
    ZoneLayout layout(const QString& displayName) const;
    // The displays now, the first being the main one.
    QList<ZoneDisplay> displays() const;
    // The display whose usable area, grown by 1 sideways and 40 up and down, holds the point;
    // else the main display.
    std::optional<ZoneDisplay> displayAt(QPointF point) const;
    // The part of the display that windows may use.
    QRectF area(const ZoneDisplay& display) const;
    // Whether the drag key is held in `state`.
    bool held(const PointerState& state) const;
    // The display name of the drag key: "Shift", "Alt", "Control" or "Super".
    // When the running window manager's settings show it moves no window dragged with the drag
    // key held (openbox's default does so with Alt, never Shift): a sentence saying which key
    // works. Empty when the key works or nothing can be known.
    QString dragKeyNote() const;
    static QString keyName(const QString& modifier);
    // Where the window manager tiles windows and a window must float to take a frame (sway): a
    // sentence saying so. Empty elsewhere.
    QString floatingNote() const;
    // Where the drag key can't snap (dragKeyNote says why), tells so once through `tell` (the
    // registry's notices): once per window manager and key, and again only after it worked.
    void tellDragKey(const std::function<void(const QString& title, const QString& detail)>& tell);
    // The managers and keys told of ("Fluxbox|Shift").
    static constexpr const char* dragKeyToldKey = "zones.dragKeyTold";

    // The zone keys' actions.
    void moveFocused(int zone);
    void restoreFocused();
    // Remembers the window's frame from before its first snap and moves it to `rect`. When the
    // window manager leaves the frame where it was, a toast says the manager places it itself.
    void snap(quint32 window, const QRectF& rect);
    // What the toast says then.
    static QString placedByManager(const QString& managerName);

    // What the drag shows now, for views and tests.
    bool overlayShown() const { return bool(m_overlay); }
    std::optional<QString> overlayDisplay() const;
    std::optional<int> target() const;
    int originalsCount() const { return int(m_originals.size()); }
    bool hasOriginal(quint32 window) const;

Q_SIGNALS:
    void layoutsChanged();
    void byScreenChanged();
    void modifierChanged();
    void numberKeysChanged();

private:
    struct Original {
        quint32 window = 0;
        QRectF frame;
    };

    void load();
    void clicked(int kind, QPointF position);
    void dragStep();
    void released();
    void showOverlay(const ZoneDisplay& display, const ZoneLayout& layout, std::optional<int> highlight);
    void hideOverlay();
    // The size from before the first snap, after a drag out of the zone.
    void giveSizeBack(quint32 window);
    void endDrag();
    void checkPlaced(quint32 window, QRectF before, QRectF rect, int waitedMs);
    void tellPlacedByManager();
    void updateWatch();
    void windowGone(quint32 window);
    void beep();
    // Writes a whole stored value, first keeping aside one that couldn't be read.
    void store(const QString& key, const QJsonValue& value);

    Services m_services;
    std::vector<ZoneLayout> m_layouts;
    QMap<QString, QString> m_byScreen;
    QString m_modifier;
    bool m_numberKeys = true;
    std::optional<QJsonValue> m_unreadableLayouts;

    std::shared_ptr<void> m_clicks;
    std::shared_ptr<void> m_motion;
    std::shared_ptr<void> m_windowWatch;
    std::optional<quint32> m_dragged;
    std::optional<QRectF> m_startFrame;
    // The dragged window left its zone without the key: its size comes back when the window
    // manager's move ends (most managers ignore a size asked for during their own move).
    bool m_leftZone = false;
    // Where the drag began, and whether this drag has been told the manager places the window.
    QPointF m_pressPoint;
    bool m_toldPlaced = false;
    std::optional<bool> m_managerPlaces;
    std::unique_ptr<ZoneOverlayPanel> m_overlay;
    QString m_overlayDisplay;
    std::optional<std::pair<ZoneDisplay, int>> m_target;
    std::vector<Original> m_originals;
};
