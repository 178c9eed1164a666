#pragma once

#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/RulerMode.h"
#include "KettlewingKit/Core/RGB8.h"
#include "KettlewingKit/Screen/ColorFormat.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <optional>

// The screen tools' controller: the settings of the colour picker, the text extractor and the
// screen ruler, stored in the preferences as soon as they change, and the openers of their
// full-screen overlays. Main thread only.
class ScreenTools : public QObject {
    Q_OBJECT
public:
    // Loads the settings from the installed preferences; values of the wrong type, or naming
    // nothing known, give the defaults.
    explicit ScreenTools(QObject* parent = nullptr);

    // The instance the app uses, made on first use.
    static ScreenTools& shared();

    // The format colours are copied in.
    ColorFormat colorFormat() const { return m_colorFormat; }
    void setColorFormat(ColorFormat format);
    // Recently picked colours, newest first.
    const QList<RGB8>& colorHistory() const { return m_colorHistory; }
    void setColorHistory(QList<RGB8> history);
    // Puts a colour at the front of the recent colours, dropping an earlier copy of it and
    // keeping at most 16.
    void remember(RGB8 color);
    // Copies the colour's text in `format` (else in colorFormat) and confirms with a toast.
    // Does not remember the colour.
    void copy(RGB8 color, std::optional<ColorFormat> format = std::nullopt);

    // Open the colour picker, the text extractor or the screen ruler over every monitor.
    void pickColor();
    void extractText();
    void measure();

    bool keepLineBreaks() const { return m_keepLineBreaks; }
    void setKeepLineBreaks(bool on);
    bool readCodes() const { return m_readCodes; }
    void setReadCodes(bool on);

    // The largest channel difference the ruler's edge walk still counts as the same colour.
    // Taken as stored (the options pane offers 0 to 80); a value that is not finite is refused.
    double rulerTolerance() const { return m_rulerTolerance; }
    void setRulerTolerance(double tolerance);
    // The integer part the edge walk uses, saturated so that any stored number is safe.
    int rulerToleranceSteps() const;

    RulerMode rulerMode() const { return m_rulerMode; }
    void setRulerMode(RulerMode mode);

    static constexpr int historyLimit = 16;
    // How long after the last overlay ends the screen tools give back what the overlays left
    // resident (the text engine, the text drawing code, the allocator's free blocks).
    static void setRestMs(int ms);

signals:
    void colorFormatChanged(ColorFormat format);
    void colorHistoryChanged(const QList<RGB8>& history);
    void keepLineBreaksChanged(bool on);
    void readCodesChanged(bool on);
    void rulerToleranceChanged(double tolerance);
    void rulerModeChanged(RulerMode mode);

private:
    // Begins the tool's overlay, and the rest once it ends.
    void open(ToolID tool, Overlay::Content content);

    QTimer m_rest;
    ColorFormat m_colorFormat = ColorFormat::hex;
    QList<RGB8> m_colorHistory;
    bool m_keepLineBreaks = true;
    bool m_readCodes = true;
    double m_rulerTolerance = 24;
    RulerMode m_rulerMode = RulerMode::spacing;
};
