#pragma once

#include "Platform/WindowCapture.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <vector>

// Windows are whatever pictures the test puts in `pictures`; streams are held until the test
// changes, hides, closes or breaks a window, or the handle is dropped.
class FakeWindowCapture : public WindowCapture {
public:
    std::optional<QSize> size(quint32 window) override
    {
        if (!pictures.contains(window)) return std::nullopt;
        return pictures.value(window).size();
    }
    QImage still(quint32 window, int width) override
    {
        ++stillsTaken;
        const QImage picture = pictures.value(window);
        if (picture.isNull() || width <= 0) return picture;
        return picture.scaledToWidth(width);
    }
    std::shared_ptr<void> stream(quint32 window, const QRect& source, int maxFps, Listener listener,
                                 QString* error) override
    {
        if (!refusal.isEmpty() || !pictures.contains(window)) {
            if (error) *error = refusal.isEmpty() ? QStringLiteral("That window isn't on screen.") : refusal;
            return {};
        }
        auto s = std::make_shared<Stream>(Stream{window, source, maxFps, std::move(listener)});
        m_streams.push_back(s);
        return s;
    }

    // A frame of the window's new picture to each of its streams.
    void change(quint32 window, const QImage& picture)
    {
        pictures[window] = picture;
        each(window, [&](Stream& s) {
            if (s.listener.frame) {
                const QImage frame = s.source.isEmpty() ? picture : picture.copy(s.source);
                s.listener.frame(frame, frame.rect());
            }
        });
    }
    void stop(quint32 window, Stop why, const QString& detail = {})
    {
        if (why == Stop::windowClosed) pictures.remove(window);
        each(window, [&](Stream& s) {
            if (s.listener.stopped) s.listener.stopped(why, detail);
        });
    }

    // Streams whose handle is still held.
    int streaming(quint32 window) const
    {
        return int(std::count_if(m_streams.begin(), m_streams.end(), [&](const auto& w) {
            auto s = w.lock();
            return s && s->window == window;
        }));
    }
    // The source and rate the last held stream of `window` asked for.
    std::optional<std::pair<QRect, int>> asked(quint32 window) const
    {
        for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
            if (auto s = it->lock(); s && s->window == window) return std::make_pair(s->source, s->maxFps);
        return std::nullopt;
    }

    QHash<quint32, QImage> pictures;
    // Non-empty: every stream is refused with this.
    QString refusal;
    // Stills may be taken on worker threads.
    std::atomic<int> stillsTaken = 0;

private:
    struct Stream {
        quint32 window;
        QRect source;
        int maxFps;
        Listener listener;
    };
    template <typename F> void each(quint32 window, F f)
    {
        const auto current = m_streams;
        for (const auto& weak : current)
            if (auto s = weak.lock(); s && s->window == window) f(*s);
    }
    std::vector<std::weak_ptr<Stream>> m_streams;
};
