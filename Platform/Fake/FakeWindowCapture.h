#pragma once

#include "Platform/WindowCapture.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <vector>

// Windows are whatever pictures the test puts in `pictures`; streams and presentations are held
// until the test changes, hides, closes or breaks a window, or the handle is dropped. Nothing is
// presented unless `presents` is set.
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

    bool framesKept() const override { return keepsFrames; }
    std::unique_ptr<Presentation> present(quint32 window, const QRect& source, quint32 host,
                                          const QRect& area, int maxFps, PresentListener listener,
                                          QString* error) override
    {
        if (!presents) return WindowCapture::present(window, source, host, area, maxFps, listener, error);
        if (!refusal.isEmpty() || !pictures.contains(window)) {
            if (error) *error = refusal.isEmpty() ? QStringLiteral("That window isn't on screen.") : refusal;
            return nullptr;
        }
        auto p =
            std::make_shared<Presented>(Presented{window, source, host, area, maxFps, std::move(listener)});
        m_presented.push_back(p);
        return std::make_unique<Handle>(p);
    }

    // A frame of the window's new picture to each of its streams; a presentation draws it.
    void change(quint32 window, const QImage& picture)
    {
        pictures[window] = picture;
        each(window, [&](Stream& s) {
            if (s.listener.frame) {
                const QImage frame = s.source.isEmpty() ? picture : picture.copy(s.source);
                s.listener.frame(frame, frame.rect());
            }
        });
        eachPresented(window, [&](Presented& p) {
            if (p.listener.shown) p.listener.shown(QRect(QPoint(0, 0), p.area.size()), 1);
        });
    }
    // One frame of `picture` to each of the window's streams, saying only `changed` differs.
    void streamFrame(quint32 window, const QImage& picture, const QRect& changed)
    {
        each(window, [&](Stream& s) {
            if (s.listener.frame) s.listener.frame(picture, changed);
        });
    }
    void stop(quint32 window, Stop why, const QString& detail = {})
    {
        if (why == Stop::windowClosed) pictures.remove(window);
        each(window, [&](Stream& s) {
            if (s.listener.stopped) s.listener.stopped(why, detail);
        });
        eachPresented(window, [&](Presented& p) {
            if (p.listener.stopped) p.listener.stopped(why, detail);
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

    struct Presented {
        quint32 window;
        QRect source;
        quint32 host;
        QRect area;
        int maxFps;
        PresentListener listener;
    };
    // The last held presentation of `window`, as asked for and last placed.
    std::optional<Presented> presented(quint32 window) const
    {
        for (auto it = m_presented.rbegin(); it != m_presented.rend(); ++it)
            if (auto p = it->lock(); p && p->window == window) return *p;
        return std::nullopt;
    }

    QHash<quint32, QImage> pictures;
    // Whether windows are presented at all (a window system that draws one window into another).
    bool presents = false;
    // Says that listeners may keep its frames (framesKept).
    bool keepsFrames = false;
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
    class Handle : public Presentation {
    public:
        explicit Handle(std::shared_ptr<Presented> p) : m_p(std::move(p)) {}
        void place(const QRect& area) override { m_p->area = area; }

    private:
        std::shared_ptr<Presented> m_p;
    };
    template <typename F> void eachPresented(quint32 window, F f)
    {
        const auto current = m_presented;
        for (const auto& weak : current)
            if (auto p = weak.lock(); p && p->window == window) f(*p);
    }
    template <typename F> void each(quint32 window, F f)
    {
        const auto current = m_streams;
        for (const auto& weak : current)
            if (auto s = weak.lock(); s && s->window == window) f(*s);
    }
    std::vector<std::weak_ptr<Stream>> m_streams;
    std::vector<std::weak_ptr<Presented>> m_presented;
};
