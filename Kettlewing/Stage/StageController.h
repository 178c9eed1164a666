#pragma once

#include "KettlewingKit/Stage/PaletteLayout.h"
#include "KettlewingKit/Stage/PointerStyle.h"
#include "KettlewingKit/Stage/StageBoard.h"
#include "KettlewingKit/Stage/StageTool.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class Compositing;
class Defaults;
class PointerEvents;
class QScreen;
class RunningApps;
class StageKeyHolder;
class StageOverlayWindow;
class StagePalette;
class StampLibrary;

// Who hears of every change to the board: the lesson tape while it records. Callbacks run on
// the main thread, in list order, right after the board changed.
class StageEvents {
public:
    static StageEvents& shared();

    QList<std::function<void(const StageMark&)>> onMark;
    QList<std::function<void(const StageBoard&)>> onBoard;

    void mark(const StageMark& m) const;
    void board(const StageBoard& b) const;
};

// The one owner of the Stage: whether it is open and drawing, the tool and its settings, the
// palette arrangement and the pointer's look, the board with its undo history, the pins, and
// the windows that show it all. Main thread only; views follow its signals and change it only
// through its setters and operations.
class StageController : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<RunningApps> apps;
        std::shared_ptr<PointerEvents> pointer;
        // Null: the shared library.
        StampLibrary* library = nullptr;
        // Null: no compositor runs.
        std::shared_ptr<Compositing> compositing;
    };
    // The preference keys.
    static inline const QString toolKey = QStringLiteral("stage.tool");
    static inline const QString colorKey = QStringLiteral("stage.color");
    static inline const QString widthKey = QStringLiteral("stage.width");
    static inline const QString stampKey = QStringLiteral("stage.stamp");
    static inline const QString stampSizeKey = QStringLiteral("stage.stampSize");
    static inline const QString paletteKey = QStringLiteral("stage.palette");
    static inline const QString pointerKey = QStringLiteral("stage.pointer");
    static inline const QString paletteOriginKey = QStringLiteral("stage.paletteOrigin");

    static constexpr int maxHistory = 100;
    static constexpr double eraseSlop = 6;

    // Loads the settings from `services.defaults`.
    explicit StageController(Services services, QObject* parent = nullptr);
    ~StageController() override;

    // Over the installed services, made on first use and kept for the process.
    static StageController& shared();

    bool isOpen() const { return m_open; }
    bool drawing() const { return m_drawing; }
    StageTool tool() const { return m_tool; }
    const StageColor& color() const { return m_color; }
    double width() const { return m_width; }
    const QString& stampID() const { return m_stampID; }
    double stampSize() const { return m_stampSize; }
    double stampAngle() const { return m_stampAngle; }
    bool pin() const { return m_pin; }
    const StageBoard& board() const { return m_board; }
    const WindowOrigins& windowOrigins() const { return m_windowOrigins; }
    const PaletteLayout& layout() const { return m_layout; }
    const PointerStyle& pointer() const { return m_pointer; }
    const std::optional<StageMark>& current() const { return m_current; }

    // Each setter saves what is stored (see save) and tells its views.
    void setTool(StageTool tool);
    void setColor(const StageColor& color);
    void setWidth(double width);
    void setStampID(const QString& id);
    void setStampSize(double size);
    void setStampAngle(double angle);
    void setPin(bool pin);
    void setLayout(const PaletteLayout& layout);
    void setPointer(const PointerStyle& style);
    void setCurrent(const std::optional<StageMark>& mark);

    // Writes the seven stored settings; nothing until loading has finished.
    void save();

    // Opening covers every monitor with an overlay and shows the palette; drawing starts
    // unless the pointer is the tool. Closing takes them away with every mark.
    void open();
    void close();
    // Drawing: the overlays take the mouse and keys. Off: clicks pass through, and the window
    // that had focus before drawing gets it back. Never on while closed or with the pointer.
    void setDrawing(bool on);
    // The draw key: toggles drawing while open; opens drawing (with the pen rather than the
    // pointer) while closed.
    void drawKey();
    // While drawing, gives the keys and the mouse back to the overlay under the pointer (after
    // a popover had them).
    void refocus();
    // Selects a tool and draws with it (the pointer passes clicks through).
    void pick(StageTool tool);
    // Rebuilds the overlays for the monitors there are now, keeping marks and mode.
    void screensChanged();
    // Whether the overlays are clear windows blended by a compositor (asked each time they are
    // made, and followed while open); otherwise they are shaped to what they draw.
    bool blended() const { return m_blended; }
    // Whether overlays made now are blended rather than shaped.
    bool blends() const;
    // Whether a compositor nests the app's windows (Xwayland): no click passes through them.
    bool nested() const;

    // The presenter's finished mark: undoable, pinned to the window under its first point when
    // pin is on.
    void add(const StageMark& mark);
    void undo();
    // Every mark, undoably. Nothing on an empty board.
    void clear();
    // The newest mark under a global point, undoably.
    void erase(QPointF point);
    // Guests' marks: checked against the board's limits; not undoable by the presenter except
    // clearGuest.
    void addGuest(const StageMark& mark);
    void undoGuest(qint64 guest);
    void removeGuestMark(const QUuid& id);
    void clearGuest(qint64 guest);
    // Reads again where the pinned windows are.
    void refreshPins();
    // What the overlays draw: the board as it stands on screen, then the mark in progress.
    QList<StageMark> visibleMarks() const;

    // The key table of an overlay while drawing; answers whether the key was taken.
    bool key(int key, Qt::KeyboardModifiers modifiers);

    // A colour chosen in a colour dialog: sRGB, each component clamped and rounded, no alpha.
    static StageColor pickedColor(const QColor& color);

    int historySize() const { return int(m_history.size()); }
    // Whether the pins are followed now (a window watch is held).
    bool watchingPins() const { return bool(m_pinWatch); }
    // Whether a compositor's coming and going is followed now.
    bool watchingCompositor() const { return bool(m_compositorWatch); }
    // Whether the laser pointer's motion is followed now.
    bool watchingPointer() const { return bool(m_pointerWatch); }
    // The window that gets focus back when drawing ends.
    std::optional<quint32> previousWindow() const { return m_previousWindow; }
    const QList<StageOverlayWindow*>& overlays() const { return m_overlays; }
    // Nested: the one window that takes the Stage's keys while drawing, whichever overlay takes
    // them (see StageKeyHolder); made and dropped with the overlays, null otherwise.
    StageKeyHolder* keyHolder() const { return m_keys; }
    StagePalette* palette() const;
    StampLibrary& library() const;
    RunningApps& apps() const { return *m_services.apps; }
    Defaults& defaults() const { return *m_services.defaults; }

    // The laser pointer's position, global logical points, and its trail (shared by every
    // overlay, so it carries on from one monitor to the next).
    QPointF pointerAt() const { return m_pointerAt; }
    const PointerTrail& trail() const { return m_trail; }
    // Feeds the laser pointer (from the pointer watch, or from tests).
    void pointerMoved(QPointF global);

signals:
    void openChanged();
    void drawingChanged();
    void toolChanged();
    void colorChanged();
    void widthChanged();
    void stampChanged();
    void pinChanged();
    // The board, the pins' places or the mark in progress changed: what the overlays draw.
    void marksChanged();
    // Only the mark in progress changed; the finished marks stay as they were.
    void currentChanged();
    void layoutChanged();
    void pointerChanged();
    // The laser pointer moved or its trail faded.
    void laserChanged();

private:
    struct Change {
        // Set: the presenter added the mark with this id. Else the board as it was before.
        std::optional<QUuid> added;
        StageBoard before;
    };
    void load();
    void applyMouse();
    void remember(Change change);
    void startPinWatch();
    void stopPinWatch();
    void boardChanged();
    void buildOverlays();
    void dropOverlays();
    void compositorChanged();
    void giveFocusBack();
    void takeFocus();
    void updatePointerWatch();
    bool knownStamp(const QString& id) const;

    Services m_services;
    bool m_loaded = false;
    bool m_open = false;
    bool m_drawing = false;
    bool m_blended = false;
    StageTool m_tool = StageTool::pen;
    StageColor m_color;
    double m_width = 4;
    QString m_stampID = QStringLiteral("tick");
    double m_stampSize = 64;
    double m_stampAngle = 0;
    bool m_pin = false;
    StageBoard m_board;
    WindowOrigins m_windowOrigins;
    PaletteLayout m_layout = PaletteLayout::standard();
    PointerStyle m_pointer;
    std::optional<StageMark> m_current;

    QList<StageOverlayWindow*> m_overlays;
    StageKeyHolder* m_keys = nullptr;
    QPointer<StagePalette> m_palette;
    QList<Change> m_history;
    // Guest marks taken away since the Stage opened: an undo never brings them back.
    QSet<QUuid> m_withdrawn;
    std::shared_ptr<void> m_pinWatch;
    std::shared_ptr<void> m_pointerWatch;
    std::shared_ptr<void> m_compositorWatch;
    std::optional<quint32> m_previousWindow;
    QList<QMetaObject::Connection> m_screenWatch;

    QPointF m_pointerAt;
    PointerTrail m_trail;
    class QTimer* m_fade = nullptr;
};
