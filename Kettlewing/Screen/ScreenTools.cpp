#include "Kettlewing/Screen/ScreenTools.h"

#include "Platform/Defaults.h"
#include "Platform/Platform.h"

#include <cmath>

namespace {
const QString keyKeepLineBreaks = QStringLiteral("text.keepLineBreaks");
const QString keyReadCodes = QStringLiteral("text.readCodes");
const QString keyRulerTolerance = QStringLiteral("ruler.tolerance");
const QString keyRulerMode = QStringLiteral("ruler.mode");
} // namespace

ScreenTools::ScreenTools(QObject* parent) : QObject(parent)
{
    const Defaults& d = Platform::get<Defaults>();
    m_keepLineBreaks = d.boolValue(keyKeepLineBreaks).value_or(true);
    m_readCodes = d.boolValue(keyReadCodes).value_or(true);
    const std::optional<double> tolerance = d.number(keyRulerTolerance);
    m_rulerTolerance = tolerance && std::isfinite(*tolerance) ? *tolerance : 24.0;
    m_rulerMode = RulerModes::fromRawValue(d.text(keyRulerMode).value_or(QString())).value_or(RulerMode::Spacing);
}

ScreenTools& ScreenTools::shared()
{
    static ScreenTools* instance = new ScreenTools;
    return *instance;
}

void ScreenTools::setKeepLineBreaks(bool on)
{
    m_keepLineBreaks = on;
    Platform::get<Defaults>().setBool(keyKeepLineBreaks, on);
    emit keepLineBreaksChanged(on);
}

void ScreenTools::setReadCodes(bool on)
{
    m_readCodes = on;
    Platform::get<Defaults>().setBool(keyReadCodes, on);
    emit readCodesChanged(on);
}

void ScreenTools::setRulerTolerance(double tolerance)
{
    if (!std::isfinite(tolerance))
        return;
    m_rulerTolerance = tolerance;
    Platform::get<Defaults>().setNumber(keyRulerTolerance, tolerance);
    emit rulerToleranceChanged(tolerance);
}

int ScreenTools::rulerToleranceSteps() const
{
    // Channel differences lie in 0-255, so any tolerance beyond that range walks the same way.
    if (!std::isfinite(m_rulerTolerance))
        return 24;
    return int(std::trunc(std::clamp(m_rulerTolerance, -1.0, 256.0)));
}

void ScreenTools::setRulerMode(RulerMode mode)
{
    m_rulerMode = mode;
    Platform::get<Defaults>().setText(keyRulerMode, RulerModes::rawValue(mode));
    emit rulerModeChanged(mode);
}
