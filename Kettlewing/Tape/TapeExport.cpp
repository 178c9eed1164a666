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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {
// Pixels a group: one 128-bit register of bytes, which the blend and the checks for empty
// groups rely on.
constexpr int group = 16;
constexpr std::size_t lumaGroupBytes = 2 * group, chromaGroupBytes = 3 * group;

// A weighted level, in 255ths of a level, in levels.
uchar levels(qint64 weighted)
{
    return uchar(std::clamp<qint64>((weighted + 127) / 255, 0, 255));
}
} // namespace

std::size_t YuvOverlay::lumaStride() const
{
    return std::size_t(m_lumaGroups) * lumaGroupBytes;
}

std::size_t YuvOverlay::chromaStride() const
{
    return std::size_t(m_chromaGroups) * chromaGroupBytes;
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
        m_lumaGroups = (m_size.width() + group - 1) / group;
        m_chromaGroups = (c.width() + group - 1) / group;
        m_luma.assign(lumaStride() * m_size.height(), 0);
        m_chroma.assign(chromaStride() * c.height(), 0);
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
    const int w = m_size.width(), h = m_size.height();
    const uchar* bits = overlay.constBits();
    const qsizetype stride = overlay.bytesPerLine();
    // Y × alpha = 16 × alpha + the premultiplied components' share, in 255ths.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(bits + std::ptrdiff_t(y) * stride);
        uchar* row = m_luma.data() + std::size_t(y) * lumaStride();
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = px[x];
            const int a = qAlpha(p);
            uchar* at = row + std::size_t(x / group) * lumaGroupBytes + x % group;
            at[0] = uchar(255 - a);
            at[group] = levels(16 * a + ((66 * qRed(p) + 129 * qGreen(p) + 25 * qBlue(p)) * 255 + 128) / 256);
        }
    }
    for (int cy = area.top() / 2; cy <= area.bottom() / 2; ++cy) {
        uchar* row = m_chroma.data() + std::size_t(cy) * chromaStride();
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
            const auto weighted = [&](int centre, int kr, int kg, int kb) {
                const qint64 v = std::max<qint64>(0, qint64(centre) * alpha * 256 * n +
                                                         qint64(kr * r + kg * g + kb * b) * 255);
                return std::min<qint64>((v + 128 * n) / (256 * n), 255 * alpha);
            };
            uchar* at = row + std::size_t(cx / group) * chromaGroupBytes + cx % group;
            at[0] = uchar(255 - alpha);
            at[group] = levels(weighted(128, -38, -74, 112));
            at[2 * group] = levels(weighted(128, 112, -94, -18));
        }
    }
    // Which groups of the rows touched hold anything.
    const auto span = [](const uchar* row, int groups, std::size_t bytes) {
        const auto empty = [&](int g) {
            quint64 a, b;
            std::memcpy(&a, row + std::size_t(g) * bytes, 8);
            std::memcpy(&b, row + std::size_t(g) * bytes + 8, 8);
            return (a & b) == ~quint64(0);
        };
        Span s;
        while (s.from < groups && empty(s.from))
            ++s.from;
        s.to = groups;
        while (s.to > s.from && empty(s.to - 1))
            --s.to;
        return s;
    };
    for (int y = area.top(); y <= area.bottom(); ++y)
        m_lumaRows[std::size_t(y)] =
            span(m_luma.data() + std::size_t(y) * lumaStride(), m_lumaGroups, lumaGroupBytes);
    for (int cy = area.top() / 2; cy <= area.bottom() / 2; ++cy)
        m_chromaRows[std::size_t(cy)] =
            span(m_chroma.data() + std::size_t(cy) * chromaStride(), m_chromaGroups, chromaGroupBytes);
}

namespace {
// under × (255 − alpha) / 255 + the level times alpha. A pixel without overlay keeps its value
// exactly; one fully covered takes the overlay's.
inline uchar laid(uchar under, uchar inverse, uchar weighted)
{
    const unsigned t = unsigned(under) * inverse + 128;
    return uchar(std::min(255u, ((t * 257) >> 16) + weighted));
}

#if defined(__x86_64__)
// Sixteen pixels as `laid` above, with SSE2.
struct Narrow {
    [[gnu::always_inline]] __m128i operator()(__m128i under, __m128i inverse, __m128i weighted) const
    {
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), divide = _mm_set1_epi16(257);
        const __m128i low = _mm_add_epi16(
            _mm_mullo_epi16(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi8(inverse, zero)), half);
        const __m128i high = _mm_add_epi16(
            _mm_mullo_epi16(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi8(inverse, zero)), half);
        return _mm_adds_epu8(_mm_packus_epi16(_mm_mulhi_epu16(low, divide), _mm_mulhi_epu16(high, divide)),
                             weighted);
    }
};

// The same in one register of sixteen 16-bit lanes, with AVX2: half the instructions, in the
// VEX encoding. Measured on a processor with both, three times as fast as the SSE2 code.
struct Wide {
    // Not always_inline: it can only be inlined into a caller built for AVX2.
    __attribute__((target("avx2"))) __m128i operator()(__m128i under, __m128i inverse, __m128i weighted) const
    {
        const __m256i t =
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(under), _mm256_cvtepu8_epi16(inverse)),
                             _mm256_set1_epi16(128));
        const __m256i v = _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
        return _mm_adds_epu8(_mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)),
                             weighted);
    }
};
#endif

// `planes` rows (one for luma, two for chroma): `under` copied to `out`, with the overlay laid
// on in its groups [from, to). Within them every pixel is laid on, without a branch: where
// nothing is, that gives `under` again.
template <int planes, class Step>
[[gnu::always_inline]] inline void
blendRows([[maybe_unused]] const Step& step, const std::array<const uchar*, planes>& under,
          const std::array<uchar*, planes>& out, int width, const uchar* row, int from, int to)
{
    constexpr std::size_t bytes = std::size_t(group) * (planes + 1);
    const int start = std::min(width, from * group), end = std::min(width, to * group);
    for (int p = 0; p < planes; ++p)
        std::memcpy(out[p], under[p], std::size_t(start));
    int x = start;
#if defined(__x86_64__)
    for (const uchar* g = row + std::size_t(from) * bytes; x + group <= end; x += group, g += bytes) {
        const __m128i inverse = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
        for (int p = 0; p < planes; ++p) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under[p] + x));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + group * (p + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[p] + x), step(u, inverse, w));
        }
    }
#endif
    for (; x < end; ++x) {
        const uchar* at = row + std::size_t(x / group) * bytes + x % group;
        for (int p = 0; p < planes; ++p)
            out[p][x] = laid(under[p][x], at[0], at[group * (p + 1)]);
    }
    for (int p = 0; p < planes; ++p)
        std::memcpy(out[p] + end, under[p] + end, std::size_t(width - end));
}

struct Rows {
    const uchar* overlay;
    std::size_t overlayStride;
    const YuvOverlay::Span* spans;
};

template <int planes, class Step>
[[gnu::always_inline]] inline void blendPlanes(const Step& step, const YuvPicture& under,
                                               const YuvPicture& out, std::array<int, planes> which,
                                               QSize size, const Rows& rows)
{
    for (int y = 0; y < size.height(); ++y) {
        std::array<const uchar*, planes> from;
        std::array<uchar*, planes> to;
        for (int p = 0; p < planes; ++p) {
            from[p] = under.bits(which[p]) + std::ptrdiff_t(y) * under.stride(which[p]);
            to[p] = out.bits(which[p]) + std::ptrdiff_t(y) * out.stride(which[p]);
        }
        const YuvOverlay::Span s = rows.spans[y];
        blendRows<planes>(step, from, to, size.width(), rows.overlay + std::size_t(y) * rows.overlayStride,
                          s.from, s.to);
    }
}

// The luma plane, then chroma's two together.
template <class Step>
[[gnu::always_inline]] inline void blendAll(const Step& step, const YuvPicture& under, const YuvPicture& out,
                                            QSize luma, const Rows& y, const Rows& uv)
{
    blendPlanes<1>(step, under, out, {0}, luma, y);
    blendPlanes<2>(step, under, out, {1, 2}, QSize((luma.width() + 1) / 2, (luma.height() + 1) / 2), uv);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void blendWide(const YuvPicture& under, const YuvPicture& out, QSize luma,
                                               const Rows& y, const Rows& uv)
{
    blendAll(Wide{}, under, out, luma, y, uv);
}
#else
// Elsewhere only the loop of single pixels runs.
struct Narrow {};
#endif

void blendNarrow(const YuvPicture& under, const YuvPicture& out, QSize luma, const Rows& y, const Rows& uv)
{
    blendAll(Narrow{}, under, out, luma, y, uv);
}
} // namespace

void YuvOverlay::blend(const YuvPicture& under, const YuvPicture& out, bool anyProcessor) const
{
    const Rows y{m_luma.data(), lumaStride(), m_lumaRows.data()};
    const Rows uv{m_chroma.data(), chromaStride(), m_chromaRows.data()};
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && !anyProcessor) return blendWide(under, out, m_size, y, uv);
#endif
    blendNarrow(under, out, m_size, y, uv);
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
    // The encoder's threads keep the processors busy, beside the decoding: threads of the
    // decoder's own would only add what they cost.
    if (!movie->decodeThreads(1)) {
        report(1, true, movie->error());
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
