/*
 * Holds the screen tools' settings in memory and mirrors every change to the preferences, which
 * the constructor reads back at the next start. Each setter updates its member, writes the key and
 * then emits, so a listener that asks the getter sees the new value. The three openers hand open a
 * factory for their view; open runs the overlay and starts a countdown once it ends. When the
 * countdown runs out, the text recognizer is cooled down and memory is given back.
 */
#include "Kettlewing/Screen/ScreenTools.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Screen/ColorPickerOverlay.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/ScreenRulerOverlay.h"
#include "Kettlewing/Screen/TextExtractorOverlay.h"
#include "Kettlewing/Windows/HUD.h"
#include "Platform/Clipboard.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/ResidentMemory.h"
#include "Platform/TextRecognizer.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <cmath>

namespace {
// The constructor and the setters share these keys. Changing one leaves values stored under the
// old name unread, and the default returns.
const QString keyColorFormat = QStringLiteral("color.format");
const QString keyColorHistory = QStringLiteral("color.history");
const QString keyKeepLineBreaks = QStringLiteral("text.keepLineBreaks");
const QString keyReadCodes = QStringLiteral("text.readCodes");
const QString keyRulerTolerance = QStringLiteral("ruler.tolerance");
const QString keyRulerMode = QStringLiteral("ruler.mode");

// All or nothing: a single entry that is not an object, or that RGB8 refuses, discards the entire
// list. A stored list longer than historyLimit is kept whole here; the next remember shortens it.
QList<RGB8> decodeHistory(const QJsonValue& stored)
{
    if (!stored.isArray()) return {};
    QList<RGB8> history;
    for (const QJsonValue& item : stored.toArray()) {
        const std::optional<RGB8> c = item.isObject() ? RGB8::fromJson(item.toObject()) : std::nullopt;
        if (!c) return {};
        history.append(*c);
    }
    return history;
}
} // namespace

namespace {
// The text engine and its language data come to some 25 MB. Half a minute covers a run of
// overlays, and a minute after the last one the memory is back where it was.
int g_restMs = 30 * 1000;

// The text drawing stack: the overlays' hints and labels are the only text an app at rest
// draws, so its code and fonts are resident only after them.
QStringList textDrawingLibraries()
{
    return {QStringLiteral("libharfbuzz.so"),     QStringLiteral("libfreetype.so"),
            QStringLiteral("libfontconfig.so"),   QStringLiteral("libgraphite2.so"),
            QStringLiteral("libpng16.so"),        QStringLiteral("libbrotlidec.so"),
            QStringLiteral("libbrotlicommon.so"), QStringLiteral("libbz2.so"),
            QStringLiteral("libexpat.so")};
}

// The fonts those labels were drawn in, and fontconfig's caches.
QStringList fontFiles()
{
    return {QStringLiteral(".ttf"), QStringLiteral(".otf"), QStringLiteral(".ttc"),
            QStringLiteral(".cache-8")};
}
} // namespace

void ScreenTools::setRestMs(int ms)
{
    // Read when an overlay ends, so a countdown already running keeps its old length.
    g_restMs = ms;
}

ScreenTools::ScreenTools(QObject* parent) : QObject(parent)
{
    // A repeating timer would release the memory again after every interval while nothing is open.
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, [] {
        // Cooling down comes first, so that what the engine frees can be part of what giveBack
        // returns.
        Platform::get<TextRecognizer>().coolDown();
        // The engines were made and freed on pool threads: their arenas go back too.
        Platform::get<ResidentMemory>().giveBack(textDrawingLibraries(), fontFiles());
    });
    const Defaults& d = Platform::get<Defaults>();
    // A missing key is passed on as an empty id, and whatever fromId does not recognize ends as
    // hex.
    m_colorFormat =
        ColorFormat::fromId(d.text(keyColorFormat).value_or(QString())).value_or(ColorFormat::hex);
    m_colorHistory = decodeHistory(d.value(keyColorHistory));
    m_keepLineBreaks = d.boolValue(keyKeepLineBreaks).value_or(true);
    m_readCodes = d.boolValue(keyReadCodes).value_or(true);
    const std::optional<double> tolerance = d.number(keyRulerTolerance);
    // The same check as in setRulerTolerance, so the member starts finite whatever was stored.
    m_rulerTolerance = tolerance && std::isfinite(*tolerance) ? *tolerance : 24.0;
    m_rulerMode =
        RulerModes::fromRawValue(d.text(keyRulerMode).value_or(QString())).value_or(RulerMode::spacing);
}

ScreenTools& ScreenTools::shared()
{
    static QPointer<ScreenTools> instance;
    return SharedObjects::one(instance, [] { return new ScreenTools; });
}

// Emits even when the value is unchanged, so a two-way binding has to compare first, as
// TextExtractorOptions does.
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
    // Leaves before anything is touched: the member, the stored value and the listeners all keep
    // the old tolerance.
    if (!std::isfinite(tolerance)) return;
    m_rulerTolerance = tolerance;
    Platform::get<Defaults>().setNumber(keyRulerTolerance, tolerance);
    emit rulerToleranceChanged(tolerance);
}

int ScreenTools::rulerToleranceSteps() const
{
    // Channel differences lie in 0-255, so any tolerance beyond that range walks the same way.
    if (!std::isfinite(m_rulerTolerance)) return 24;
    // The clamp precedes the cast because converting a double outside int's range is undefined.
    // 24.9 gives 24, 300 gives 256, -7 gives -1 and -0.5 gives 0.
    return int(std::trunc(std::clamp(m_rulerTolerance, -1.0, 256.0)));
}

void ScreenTools::setRulerMode(RulerMode mode)
{
    m_rulerMode = mode;
    Platform::get<Defaults>().setText(keyRulerMode, RulerModes::rawValue(mode));
    emit rulerModeChanged(mode);
}

void ScreenTools::setColorFormat(ColorFormat format)
{
    m_colorFormat = format;
    Platform::get<Defaults>().setText(keyColorFormat, format.id());
    emit colorFormatChanged(format);
}

void ScreenTools::setColorHistory(QList<RGB8> history)
{
    // The parameter is empty of meaning after the move, so the loop and the signal use the member.
    m_colorHistory = std::move(history);
    QJsonArray stored;
    for (const RGB8& c : std::as_const(m_colorHistory))
        stored.append(c.toJson());
    Platform::get<Defaults>().setValue(keyColorHistory, stored);
    emit colorHistoryChanged(m_colorHistory);
}

void ScreenTools::remember(RGB8 color)
{
    // With A, B, C stored, remembering B gives B, A, C. With 16 stored and a new colour, the loop
    // stops after the 15 newest. The colour comes by value, so an element of colorHistory() can be
    // passed in.
    QList<RGB8> next{color};
    for (const RGB8& c : std::as_const(m_colorHistory)) {
        if (next.size() == historyLimit) break;
        if (c != color) next.append(c);
    }
    setColorHistory(std::move(next));
}

void ScreenTools::copy(RGB8 color, std::optional<ColorFormat> format)
{
    const QString text = format.value_or(m_colorFormat).text(color);
    Platform::get<Clipboard>().setText(text);
    HUD::show(QStringLiteral("Copied ") + text, std::nullopt, QColor(color.r, color.g, color.b), 1.8);
}

void ScreenTools::pickColor()
{
    open(ToolID::colorPicker, [this](const Shot& shot, Overlay& overlay) -> QWidget* {
        return new ColorPickerOverlay(shot, overlay, *this);
    });
}

void ScreenTools::open(ToolID tool, Overlay::Content content)
{
    // Stopped first, so a countdown left by an earlier overlay cannot cool the engine down while
    // this one is in use.
    m_rest.stop();
    Overlay::begin(tool, Qt::CrossCursor, std::move(content));
    if (Overlay* overlay = Overlay::current())
        connect(overlay, &Overlay::ended, this, [this] { m_rest.start(g_restMs); });
}

void ScreenTools::extractText()
{
    // The engine loads its language data while the user draws the box, not after.
    Platform::get<TextRecognizer>().warmUp();
    // The view gets this object by reference and still reads settings from it when the drag
    // finishes, so the controller must outlive the overlay.
    open(ToolID::textExtractor, [this](const Shot& shot, Overlay& overlay) -> QWidget* {
        return new TextExtractorOverlay(shot, overlay, *this);
    });
}

void ScreenTools::measure()
{
    open(ToolID::screenRuler, [this](const Shot& shot, Overlay& overlay) -> QWidget* {
        return new ScreenRulerOverlay(shot, overlay, *this);
    });
}
