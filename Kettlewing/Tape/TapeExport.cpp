#include "Kettlewing/Tape/TapeExport.h"

#include "Kettlewing/Stage/StageDraw.h"
#include "Platform/MovieReader.h"
#include "Platform/MovieWriter.h"

#include <QPainter>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace fs = std::filesystem;

namespace TapeExport {

Looks snapshot(const TapeTrack& track, StampLibrary& library, const PointerStyle& pointer)
{
    Looks looks;
    looks.pointer = pointer;
    for (const TapeEvent& e : track.events) {
        const auto* add = std::get_if<TapeEvent::Add>(&e.change);
        if (!add) continue;
        const StampMark* stamp = add->mark.stamp();
        if (stamp && !looks.stamps.contains(stamp->stampID))
            looks.stamps.insert(stamp->stampID, library.look(stamp->stampID));
    }
    return looks;
}

OverlayCache::OverlayCache(const TapeInfo& info, const TapeTrack& track, Looks looks)
    : m_info(info), m_track(track), m_looks(std::move(looks)), m_cursor(m_track)
{
}

QImage OverlayCache::image(double at, QSize size)
{
    QMutexLocker lock(&m_mutex);
    const TapeTrack::State& state = m_cursor.state(at);
    const qsizetype key = m_cursor.index();
    if (key == m_key && size == m_size) {
        m_changed = QRegion();
        return m_last;
    }
    const bool sameSize = size == m_size;
    const QRect whole(QPoint(0, 0), size);
    // Rectangles of their own: a few marks far apart would make one rectangle of most of it.
    QRegion changed = sameSize ? QRegion() : QRegion(whole);
    m_key = key;
    m_size = size;
    // Let go first, so the marks' picture below is drawn on in place rather than copied.
    m_last = QImage();

    // The marks' picture. The board only grew since it was drawn (the usual case: one more
    // mark): the new marks are drawn over it, which gives the very pixels of drawing them all.
    const QList<StageMark>& marks = state.board.marks;
    const bool grew = sameSize && !m_marks.isNull() && marks.size() >= m_marksDrawn.size() &&
                      std::equal(m_marksDrawn.cbegin(), m_marksDrawn.cend(), marks.cbegin());
    if (marks.isEmpty()) {
        if (!m_marks.isNull()) changed = whole;
        m_marks = QImage();
        m_marksDrawn.clear();
    } else if (!grew || marks.size() > m_marksDrawn.size()) {
        const qsizetype from = grew ? m_marksDrawn.size() : 0;
        if (!grew) {
            m_marks = QImage(size, QImage::Format_ARGB32_Premultiplied);
            m_marks.fill(Qt::transparent);
            changed = whole;
        }
        QPainter painter(&m_marks);
        prepare(painter, size);
        const QPointF origin = m_info.displayFrame.topLeft();
        const double k = size.width() / std::max(1.0, m_info.displayFrame.width());
        for (qsizetype i = from; i < marks.size(); ++i) {
            const StageMark& mark = marks[i];
            if (const InkStroke* ink = mark.ink()) {
                StageDraw::ink(painter, *ink, origin);
                if (grew) changed += pixelsOf(StageDraw::inkReach(*ink), size);
            } else if (const StampMark* stamp = mark.stamp()) {
                const StampLibrary::Look look = m_looks.stamps.value(stamp->stampID);
                StageDraw::stamp(painter, *stamp, origin, look);
                if (grew) changed += pixelsOf(StageDraw::stampReach(*stamp, look, k), size);
            }
        }
        painter.end();
        // A copy of its own, mark by mark: sharing the board's list would make the cursor copy
        // the whole board at its next add.
        if (!grew) m_marksDrawn.clear();
        for (qsizetype i = from; i < marks.size(); ++i)
            m_marksDrawn.append(marks[i]);
    }
    // A pointer that moved left where it was and is drawn where it is.
    const QRect pointer = state.pointer ? pointerReach(*state.pointer, size) : QRect();
    if (pointer != m_pointer) changed += QRegion(m_pointer) + pointer;
    m_pointer = pointer;
    m_changed = changed & whole;
    if (marks.isEmpty() && !state.pointer) return m_last;

    ++m_drawn;
    if (!state.pointer) {
        m_last = m_marks;
        return m_last;
    }
    QImage picture = m_marks.isNull() ? QImage(size, QImage::Format_ARGB32_Premultiplied) : m_marks.copy();
    if (m_marks.isNull()) picture.fill(Qt::transparent);
    QPainter painter(&picture);
    prepare(painter, size);
    StageDraw::pointer(painter, m_looks.pointer, *state.pointer, {}, m_info.displayFrame.topLeft(), false);
    painter.end();
    m_last = picture;
    return m_last;
}

QRect OverlayCache::pixelsOf(const QRectF& points, QSize size) const
{
    if (points.isEmpty()) return {};
    const double k = size.width() / std::max(1.0, m_info.displayFrame.width());
    const QRectF local = points.translated(-m_info.displayFrame.topLeft());
    // Two pixels more for rounding and the antialiased edge at this scale.
    return QRectF(local.x() * k, local.y() * k, local.width() * k, local.height() * k)
        .toAlignedRect()
        .adjusted(-2, -2, 2, 2);
}

QRect OverlayCache::pointerReach(QPointF at, QSize size) const
{
    // Every shape (and its glow) lies within 1.5 sizes of its point, plus its pen.
    const double s = m_looks.pointer.size;
    const double r = 1.5 * s + std::max(3.0, 0.2 * s) + 2;
    return pixelsOf(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), size);
}

void OverlayCache::prepare(QPainter& painter, QSize size) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The marks are in points of the recorded display; the movie keeps its proportions.
    const double k = size.width() / std::max(1.0, m_info.displayFrame.width());
    painter.scale(k, k);
}

void YuvOverlay::update(const QImage& overlay, const QRegion& changed)
{
    const QRect whole(QPoint(0, 0), overlay.size());
    const QImage premultiplied = overlay.format() == QImage::Format_ARGB32_Premultiplied
                                     ? overlay
                                     : overlay.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (overlay.size() != m_size) {
        m_size = overlay.size();
        const QSize c((m_size.width() + 1) / 2, (m_size.height() + 1) / 2);
        const std::size_t luma = std::size_t(m_size.width()) * m_size.height();
        const std::size_t chroma = std::size_t(c.width()) * c.height();
        m_lumaAlpha.assign(luma, 0);
        m_luma.assign(luma, 0);
        m_chromaAlpha.assign(chroma, 0);
        m_blue.assign(chroma, 0);
        m_red.assign(chroma, 0);
        m_lumaRows.assign(std::size_t(m_size.height()), {});
        m_chromaRows.assign(std::size_t(c.height()), {});
        convert(premultiplied, whole);
        return;
    }
    for (const QRect& r : changed) {
        // Whole blocks of 2 × 2, so each block's chroma sees all its pixels.
        const QRect area =
            QRect(QPoint(r.left() & ~1, r.top() & ~1), QPoint(r.right() | 1, r.bottom() | 1)) & whole;
        if (!area.isEmpty()) convert(premultiplied, area);
    }
}

void YuvOverlay::convert(const QImage& overlay, QRect area)
{
    const int w = m_size.width(), h = m_size.height(), cw = (w + 1) / 2;
    const uchar* bits = overlay.constBits();
    const qsizetype stride = overlay.bytesPerLine();
    // Y × alpha = 16 × alpha + the premultiplied components' share, in 255ths.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(bits + std::ptrdiff_t(y) * stride);
        uchar* alpha = m_lumaAlpha.data() + std::size_t(y) * w;
        quint16* term = m_luma.data() + std::size_t(y) * w;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = px[x];
            const int a = qAlpha(p);
            alpha[x] = uchar(a);
            term[x] = quint16(16 * a + ((66 * qRed(p) + 129 * qGreen(p) + 25 * qBlue(p)) * 255 + 128) / 256);
        }
    }
    for (int cy = area.top() / 2; cy <= area.bottom() / 2; ++cy) {
        for (int cx = area.left() / 2; cx <= area.right() / 2; ++cx) {
            int r = 0, g = 0, b = 0, a = 0, n = 0;
            for (int y = 2 * cy; y < std::min(h, 2 * cy + 2); ++y) {
                const auto* px = reinterpret_cast<const QRgb*>(bits + std::ptrdiff_t(y) * stride);
                for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x) {
                    const QRgb p = px[x];
                    r += qRed(p), g += qGreen(p), b += qBlue(p), a += qAlpha(p), ++n;
                }
            }
            const int alpha = (a + n / 2) / n;
            // The block's mean colour times its mean alpha, as with the luma above.
            const auto term = [&](int centre, int kr, int kg, int kb) {
                const qint64 v = std::max<qint64>(0, qint64(centre) * alpha * 256 * n +
                                                         qint64(kr * r + kg * g + kb * b) * 255);
                return quint16(std::min<qint64>((v + 128 * n) / (256 * n), 255 * alpha));
            };
            const std::size_t i = std::size_t(cy) * cw + cx;
            m_chromaAlpha[i] = uchar(alpha);
            m_blue[i] = term(128, -38, -74, 112);
            m_red[i] = term(128, 112, -94, -18);
        }
    }
    // Which columns of the rows touched hold anything.
    const auto span = [](const uchar* alpha, int width) {
        Span s;
        while (s.from < width && !alpha[s.from])
            ++s.from;
        s.to = width;
        while (s.to > s.from && !alpha[s.to - 1])
            --s.to;
        return s;
    };
    for (int y = area.top(); y <= area.bottom(); ++y)
        m_lumaRows[std::size_t(y)] = span(m_lumaAlpha.data() + std::size_t(y) * w, w);
    for (int cy = area.top() / 2; cy <= area.bottom() / 2; ++cy)
        m_chromaRows[std::size_t(cy)] = span(m_chromaAlpha.data() + std::size_t(cy) * cw, cw);
}

namespace {
// (under × (255 − alpha) + term) / 255, rounded. Every step fits 16 bits (term is at most
// 255 × alpha), which makes vector code twice as wide as in 32.
inline uchar laid(quint16 under, quint16 alpha, quint16 term)
{
    const quint16 v = quint16(quint16(under * quint16(255 - alpha)) + term + 127);
    return uchar(quint16(v + 1 + (v >> 8)) >> 8);
}

// One row: `under` copied to `out`, with the overlay laid on in [from, to).
void blendRow(const uchar* under, uchar* out, int width, const uchar* alpha, const quint16* term, int from,
              int to)
{
    std::memcpy(out, under, std::size_t(from));
    int x = from;
    // Sixteen at a time through arrays of their own, which the compiler turns into vector code
    // (it can't know the rows don't overlap).
    for (; x + 16 <= to; x += 16) {
        // Between the strokes: nothing to lay on.
        quint64 a0, a1;
        std::memcpy(&a0, alpha + x, 8);
        std::memcpy(&a1, alpha + x + 8, 8);
        if (!(a0 | a1)) {
            std::memcpy(out + x, under + x, 16);
            continue;
        }
        uchar u[16], a[16], o[16];
        quint16 t[16];
        std::memcpy(u, under + x, sizeof u);
        std::memcpy(a, alpha + x, sizeof a);
        std::memcpy(t, term + x, sizeof t);
        for (int i = 0; i < 16; ++i)
            o[i] = laid(u[i], a[i], t[i]);
        std::memcpy(out + x, o, sizeof o);
    }
    for (; x < to; ++x)
        out[x] = laid(under[x], alpha[x], term[x]);
    std::memcpy(out + to, under + to, std::size_t(width - to));
}
} // namespace

void YuvOverlay::blend(const YuvPicture& under, const YuvPicture& out) const
{
    const int w = m_size.width(), h = m_size.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int y = 0; y < h; ++y) {
        const Span s = m_lumaRows[std::size_t(y)];
        const std::size_t row = std::size_t(y) * w;
        blendRow(under.bits(0) + std::ptrdiff_t(y) * under.stride(0),
                 out.bits(0) + std::ptrdiff_t(y) * out.stride(0), w, m_lumaAlpha.data() + row,
                 m_luma.data() + row, s.from, s.to);
    }
    for (int cy = 0; cy < ch; ++cy) {
        const Span s = m_chromaRows[std::size_t(cy)];
        const std::size_t row = std::size_t(cy) * cw;
        for (int plane = 1; plane <= 2; ++plane)
            blendRow(under.bits(plane) + std::ptrdiff_t(cy) * under.stride(plane),
                     out.bits(plane) + std::ptrdiff_t(cy) * out.stride(plane), cw, m_chromaAlpha.data() + row,
                     (plane == 1 ? m_blue : m_red).data() + row, s.from, s.to);
    }
}

void run(const Job& job, const Report& report)
{
    using Clock = std::chrono::steady_clock;
    report(0, false, {});
    QString error;
    const auto movie = job.reader ? job.reader->open(job.movie, &error) : nullptr;
    if (!movie) {
        report(1, true, error.isEmpty() ? QStringLiteral("the recording can't be read") : error);
        return;
    }
    const MovieReader::Info source = movie->info();
    MovieWriter::Settings settings;
    settings.size = QSize(source.size.width() / 2 * 2, source.size.height() / 2 * 2);
    settings.fps = source.frameRate > 0 ? std::max(1, int(std::lround(source.frameRate))) : 30;
    settings.realTime = false;
    settings.fragmented = false;
    settings.threads = 0;

    // Beside the destination, so the last step is a rename on one file system.
    const fs::path partial = job.destination.parent_path() /
                             ("." + job.destination.filename().string() + "." +
                              QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString() + ".mov");
    const auto discard = [&partial] {
        std::error_code ec;
        fs::remove(partial, ec);
    };
    auto output = job.writer ? job.writer->open(partial, settings, &error) : nullptr;
    if (!output) {
        discard();
        report(1, true, error.isEmpty() ? QStringLiteral("movies can't be written here") : error);
        return;
    }

    QString failure;
    OverlayCache cache(job.info, job.track, job.looks);
    YuvOverlay layer;
    const double duration = std::max(source.duration, 0.001);
    auto lastReport = Clock::now();
    // The frames with marks laid on, reused once the writer has let them go: a fresh picture a
    // frame would be megabytes of new pages to fault in.
    std::array<YuvPicture, 10> canvases;
    // The overlay goes on in the movie's own colours: no conversion to RGB and back a frame.
    movie->readYuv(true);
    while (auto frame = movie->next()) {
        const YuvPicture under = std::move(frame->yuv);
        const double t = frame->t;
        // Let go of the decoded picture, so the reader can fill its buffer again.
        frame.reset();
        if (under.isNull()) {
            failure = QStringLiteral("A picture of the recording can't be read.");
            break;
        }
        YuvPicture out = under;
        {
            const QImage overlay = cache.image(t, under.size());
            if (overlay.isNull())
                layer.reset();
            else
                layer.update(overlay, cache.changed());
        }
        if (!layer.size().isEmpty()) {
            YuvPicture* canvas = &canvases.front();
            for (YuvPicture& c : canvases)
                if (c.isNull() || c.isDetached()) {
                    canvas = &c;
                    break;
                }
            if (canvas->size() != under.size() || !canvas->isDetached()) *canvas = YuvPicture(under.size());
            if (canvas->isNull()) {
                failure = QStringLiteral("Out of memory.");
                break;
            }
            layer.blend(under, *canvas);
            out = *canvas;
        }
        if (!output->push(out, t) && !output->failure().isEmpty()) break;
        if (Clock::now() - lastReport >= std::chrono::milliseconds(300)) {
            lastReport = Clock::now();
            report(std::clamp(t / duration, 0.0, 1.0), false, {});
        }
    }
    if (failure.isEmpty()) failure = movie->error();
    const QString finished =
        output->finish(source.duration > 0 ? std::optional(source.duration) : std::nullopt);
    output.reset();
    if (failure.isEmpty()) failure = finished;
    if (failure.isEmpty()) {
        std::error_code ec;
        fs::rename(partial, job.destination, ec);
        if (ec) failure = QString::fromStdString(ec.message());
    }
    if (!failure.isEmpty()) {
        discard();
        report(1, true, failure);
        return;
    }
    report(1, true, {});
}

void start(Job job, Report report)
{
    QThread* thread =
        QThread::create([job = std::move(job), report = std::move(report)] { run(job, report); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace TapeExport
