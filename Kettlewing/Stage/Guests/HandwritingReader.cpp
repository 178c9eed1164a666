/*
 * Draws guests' marks as a plain black-on-white page and has the text recognizer read it on a
 * single worker thread. render() runs first, on the main thread, and its page is handed to read(),
 * which posts the lines back through the event loop. warmUp() uses the same worker, so a page sent
 * meanwhile waits behind it.
 */
#include "Kettlewing/Stage/Guests/HandwritingReader.h"

#include "Kettlewing/Stage/StageDraw.h"
#include "Platform/TextRecognizer.h"

#include <QPainter>
#include <QThreadPool>
#include <cmath>

HandwritingReader::HandwritingReader(std::shared_ptr<TextRecognizer> recognizer, QObject* parent)
    : QObject(parent), m_recognizer(std::move(recognizer)), m_pool(new QThreadPool(this))
{
    // One engine pass at a time: Tesseract is heavy, and the pages queue in order.
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(30000);
}

HandwritingReader::~HandwritingReader()
{
    // Pages not yet started are dropped and their `done` is never called; only the running one is
    // waited for.
    m_pool->clear();
    m_pool->waitForDone();
}

QImage HandwritingReader::render(const QList<StageMark>& marks, StampLibrary& library)
{
    QRectF box;
    for (const StageMark& mark : marks)
        if (const auto b = mark.bounds()) box = box.isNull() ? *b : box.united(*b);
    // The size is tested before the margin is added, since the margin alone would make any dot
    // look large enough.
    if (box.isNull() || box.width() <= smallestBox || box.height() <= smallestBox) return {};
    box.adjust(-margin, -margin, margin, margin);
    // Pages are shrunk but never enlarged: a box of 3200 x 800 with its margins gets scale 0.5 and
    // becomes 1600 x 400 pixels.
    const double scale = std::min(1.0, longestSide / std::max(box.width(), box.height()));
    const QSize pixels(std::max(1, int(std::floor(box.width() * scale))),
                       std::max(1, int(std::floor(box.height() * scale))));
    QImage page(pixels, QImage::Format_RGB32);
    if (page.isNull()) return {};
    page.fill(Qt::white);
    {
        // The inner scope ends the painter before the page is converted below.
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        for (const StageMark& mark : marks) {
            if (const InkStroke* ink = mark.ink()) {
                InkStroke black = *ink;
                black.color = StageColor::raw(StageColor::normalized(QStringLiteral("#000000"))
                                                  .value_or(QString::fromLatin1(StageColor::fallback)));
                if (black.kind == InkStroke::Kind::highlighter) black.kind = InkStroke::Kind::pen;
                // The least width applies before the painter's scale, so strokes on a shrunk page
                // can still come out thinner than this.
                black.width = std::max(black.width, leastWidth);
                StageDraw::ink(painter, black, box.topLeft());
            } else if (const StampMark* stamp = mark.stamp()) {
                StageDraw::stamp(painter, *stamp, box.topLeft(), library);
            }
        }
    }
    return page.convertToFormat(QImage::Format_Grayscale8);
}

bool HandwritingReader::read(QImage page, std::function<void(QStringList)> done)
{
    // `m_busy` includes the page being read: at 3 another is accepted, making one in work and
    // three waiting, and at 4 it is refused.
    if (m_busy > maxWaiting) return false;
    ++m_busy;
    // The pool is ours and waited for on destruction, so `this` outlives every task; an answer
    // still queued when the reader goes is dropped with it.
    m_pool->start(
        [this, recognizer = m_recognizer, page = std::move(page), done = std::move(done)]() mutable {
            QStringList lines;
            const TextRecognizer::Recognition found =
                recognizer->recognize(page, TextRecognizer::Level::drawn, false);
            if (!found.failed)
                for (const ReadPiece& piece : found.pieces)
                    lines << piece.text;
            QMetaObject::invokeMethod(
                this,
                [this, done = std::move(done), lines] {
                    // Counted down before the callback, so `done` can send the next page into the
                    // freed place.
                    --m_busy;
                    done(lines);
                },
                Qt::QueuedConnection);
        });
    return true;
}

void HandwritingReader::warmUp()
{
    // The exchange lets one caller queue the warm-up while later calls return. The flag is cleared
    // at the end, so a blank image that couldn't be allocated can be tried again.
    if (m_ready.load() || m_warming.exchange(true)) return;
    m_pool->start([this, recognizer = m_recognizer] {
        QImage blank(64, 32, QImage::Format_Grayscale8);
        if (!blank.isNull()) {
            blank.fill(Qt::white);
            recognizer->recognize(blank, TextRecognizer::Level::drawn, false);
            m_ready.store(true);
        }
        m_warming.store(false);
    });
}
