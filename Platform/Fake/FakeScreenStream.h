#pragma once

#include "Platform/ScreenStream.h"

#include <QMutex>
#include <vector>

// A screen the test drives: `clock` is the monotonic clock, `show` hands a frame to every
// running stream (on the caller's thread), `end` stops them as if the display went away.
class FakeScreenStream : public ScreenStream {
public:
    double now() const override
    {
        QMutexLocker lock(&m_mutex);
        return clock;
    }

    std::shared_ptr<void> start(const QRect& area, int maxFps, Listener listener, QString* error) override
    {
        QMutexLocker lock(&m_mutex);
        ++starts;
        if (!refusal.isEmpty()) {
            if (error) *error = refusal;
            return {};
        }
        auto s = std::make_shared<Stream>(Stream{area, maxFps, std::move(listener)});
        m_streams.push_back(s);
        return s;
    }

    void advance(double seconds)
    {
        QMutexLocker lock(&m_mutex);
        clock += seconds;
    }
    // Hands `frame`, taken now, to every running stream.
    void show(const QImage& frame)
    {
        const double at = now();
        for (const auto& s : running())
            if (s->listener.frame) s->listener.frame(frame, at);
    }
    void end(const QString& why)
    {
        for (const auto& s : running())
            if (s->listener.stopped) s->listener.stopped(why);
    }
    // Streams whose handle is still held.
    int streaming() const { return int(running().size()); }
    // The area and rate the last running stream asked for.
    std::optional<std::pair<QRect, int>> asked() const
    {
        const auto all = running();
        if (all.empty()) return std::nullopt;
        return std::make_pair(all.back()->area, all.back()->maxFps);
    }

    double clock = 1000.0;
    // Non-empty: every start fails with this.
    QString refusal;
    int starts = 0;

private:
    struct Stream {
        QRect area;
        int maxFps;
        Listener listener;
    };
    std::vector<std::shared_ptr<Stream>> running() const
    {
        QMutexLocker lock(&m_mutex);
        std::vector<std::shared_ptr<Stream>> out;
        for (const auto& weak : m_streams)
            if (auto s = weak.lock()) out.push_back(s);
        return out;
    }
    mutable QMutex m_mutex;
    std::vector<std::weak_ptr<Stream>> m_streams;
};
