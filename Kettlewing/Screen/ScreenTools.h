#pragma once

#include "Kettlewing/Screen/RulerMode.h"

#include <QObject>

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

signals:
    void keepLineBreaksChanged(bool on);
    void readCodesChanged(bool on);
    void rulerToleranceChanged(double tolerance);
    void rulerModeChanged(RulerMode mode);

private:
    bool m_keepLineBreaks = true;
    bool m_readCodes = true;
    double m_rulerTolerance = 24;
    RulerMode m_rulerMode = RulerMode::Spacing;
};
