#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <QObject>
#include <set>

class HotKeyCenter;
class Overlay;
class QWidget;
struct Shot;

// The zoom-and-draw tool's controller: its two settings, the overlay in its two modes (zoom
// around the pointer, draw on the screen as it is) and its two extra keys, the draw key and the
// break key. Main thread only.
class PresentTools : public QObject {
    Q_OBJECT
public:
    static constexpr const char* breakMinutesKey = "present.breakMinutes";
    static constexpr const char* startZoomKey = "present.startZoom";

    // Loads the settings from the installed preferences: a number is taken and clamped to the
    // pickers' ranges, anything else gives the default (10 minutes, 2×).
    explicit PresentTools(HotKeyCenter& hotKeys, QObject* parent = nullptr);
    // The app's instance over HotKeyCenter::shared(), made on first use.
    static PresentTools& shared();

    double breakMinutes() const { return m_breakMinutes; }
    double startZoom() const { return m_startZoom; }
    // Each clamps like loading does, then saves at once, also an unchanged value.
    void setBreakMinutes(double minutes);
    void setStartZoom(double zoom);

    // Opens the overlay magnified around the pointer at the start zoom, following it.
    void zoom();
    // Opens the overlay unmagnified and ready to draw on.
    void draw();
    // Starts a break of the current length on every display.
    void startBreak();

    // Takes the tool's extra keys again from the tools that are on: none while zoom and draw is
    // off; the break key; the draw key only while Stage, which uses the same keys, is off.
    void applyKeys(const std::set<ToolID>& enabled);
    // Switched off: ends the overlay and the break and gives the extra keys back.
    void stop();

    // The views the two modes put over one display's still.
    static QWidget* zoomView(const Shot& shot, Overlay& overlay, double startZoom);
    static QWidget* drawView(const Shot& shot, Overlay& overlay);

signals:
    void breakMinutesChanged(double minutes);
    void startZoomChanged(double zoom);

private:
    HotKeyCenter& m_hotKeys;
    double m_breakMinutes = 10;
    double m_startZoom = 2;
};
