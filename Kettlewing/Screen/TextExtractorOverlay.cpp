/*
 * Lets the user drag a box over a frozen picture of the screen and copies the text, or else a
 * code, found inside it. The mouse handlers feed dragTo, and box() derives the rectangle that both
 * painting and finish use. On release, finish either drops a box that is too small and leaves the
 * overlay open, or cuts out the pixels, ends the overlay and starts the reading. The outcome
 * arrives later in report, which needs no view.
 */
#include "Kettlewing/Screen/TextExtractorOverlay.h"

#include "Kettlewing/Screen/OverlayParts.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Windows/HUD.h"
#include "KettlewingKit/Screen/Measure.h"
#include "Platform/Clipboard.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <cmath>

namespace {
constexpr double smallestRead = 4;
constexpr double smallestTag = 2;
constexpr int previewLength = 80;

void copyText(const QString& text)
{
    Platform::get<Clipboard>().setText(text);
}
} // namespace

TextExtractorOverlay::TextExtractorOverlay(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent)
    : OverlayView(std::move(shot), overlay, tools, parent)
{
}

std::optional<QRectF> TextExtractorOverlay::box() const
{
    if (!m_start || !m_current) return std::nullopt;
    // Any drag direction gives the same box: from (50, 40) to (10, 20) it starts at (10, 20) and
    // measures 40 by 20.
    return QRectF(QPointF(std::min(m_start->x(), m_current->x()), std::min(m_start->y(), m_current->y())),
                  QSizeF(std::abs(m_start->x() - m_current->x()), std::abs(m_start->y() - m_current->y())));
}

// Rounds outwards so that partly covered pixels are included. At scale 1.5, a box from 3 to 7
// spans 4.5 to 10.5 and becomes pixels 4 to 11, 7 wide.
QRect TextExtractorOverlay::pixelRect(const QRectF& box, double scale)
{
    const double left = std::floor(box.left() * scale);
    const double top = std::floor(box.top() * scale);
    const double right = std::ceil((box.left() + box.width()) * scale);
    const double bottom = std::ceil((box.top() + box.height()) * scale);
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

std::optional<QImage> TextExtractorOverlay::cut(const QImage& image, const QRect& rect)
{
    // QImage::copy pads whatever lies outside the image, so the rectangle is trimmed first.
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty()) return std::nullopt;
    return image.copy(inside);
}

QString TextExtractorOverlay::preview(const QString& text, bool ellipsis)
{
    // Counting graphemes keeps the cut from splitting a surrogate pair or a letter from its
    // accent.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype cutAt = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        // The place is noted at the 80th grapheme but used only if an 81st follows, so a text of
        // exactly 80 stays whole.
        if (count == previewLength) cutAt = graphemes.position();
        if (count > previewLength)
            return text.left(cutAt) + (ellipsis ? QStringLiteral("\u2026") : QString());
    }
    return text;
}

void TextExtractorOverlay::report(const TextRecognizer::ReadOutcome& outcome)
{
    if (outcome.failed) {
        HUD::show(QStringLiteral("Couldn't read the text"), outcome.error);
        return;
    }
    const TextReader::Result& r = outcome.result;
    // Text wins: codes are looked at only when there is none, and then just the first is copied.
    if (!r.text.isEmpty()) {
        copyText(r.text);
        // Only the preview is flattened; the clipboard keeps the line breaks.
        QString flat = r.text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString count =
            r.lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(r.lines);
        HUD::show(QStringLiteral("Copied ") + count, preview(flat, true));
        return;
    }
    if (!r.codes.isEmpty()) {
        copyText(r.codes.first());
        HUD::show(QStringLiteral("Copied the code"), preview(r.codes.first(), false));
        return;
    }
    HUD::show(QStringLiteral("No text found there"),
              QStringLiteral("Try a bigger box, or zoom in on small text first."));
}

void TextExtractorOverlay::dragTo(QPointF location)
{
    // Only the first call after a reset sets the anchor; later ones move the opposite corner.
    if (!m_start) m_start = location;
    m_current = location;
    update();
}

void TextExtractorOverlay::finish()
{
    const std::optional<QRectF> b = box();
    if (!b || b->width() < smallestRead || b->height() < smallestRead) {
        m_start.reset();
        m_current.reset();
        update();
        return;
    }
    // Picture and settings are taken before end() closes the windows; nothing after it uses this
    // view.
    const std::optional<QImage> picture = cut(shot().image, pixelRect(*b, shot().scale));
    const bool keepLineBreaks = tools().keepLineBreaks();
    const bool readCodes = tools().readCodes();
    // The windows close before any reading starts.
    if (Overlay* o = overlay()) o->end();
    if (!picture) return;
    // With the application as context, report runs on its thread and does not depend on this view
    // still existing.
    Platform::shared<TextRecognizer>()
        ->read(*picture, keepLineBreaks, readCodes)
        .then(QCoreApplication::instance(),
              [](const TextRecognizer::ReadOutcome& outcome) { report(outcome); });
}

void TextExtractorOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    m_start.reset();
    dragTo(pointerAt(event));
}

void TextExtractorOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) dragTo(pointerAt(event));
}

void TextExtractorOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    // The release point counts too, even if no move event reported it.
    dragTo(pointerAt(event));
    finish();
}

void TextExtractorOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    FrozenScreen::paint(p, shot());
    const std::optional<QRectF> b = box();

    // Dim everything but the box, where the still shows at full brightness.
    QRegion dim(rect());
    if (b) dim -= QRegion(b->toAlignedRect());
    // The clip leaves out the box, so it must be undone before the outline, whose inner half would
    // otherwise be missing.
    p.save();
    p.setClipRegion(dim);
    p.fillRect(rect(), QColor(0, 0, 0, 107));
    p.restore();
    if (b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ScreenLook::brass(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(*b);
    }
    if (b && b->width() > smallestTag) {
        const double s = shot().scale;
        const QString label = Measure::label(int(b->width() * s), int(b->height() * s), s);
        // The tag sits 26 above the box but no higher than 4: a top of 100 gives 74, a top of 10
        // gives 4.
        OverlayTag::paint(p, QPointF(b->left(), std::max(b->top() - 26, 4.0)), label);
    }
    // The hint goes with the first press and can return when finish drops a small box.
    if (!m_start) OverlayHint::paint(p, width(), hint, hintShown());
}
