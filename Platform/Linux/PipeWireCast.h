#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

// The pictures of one PipeWire video stream of a screen cast, taken on a thread loop of its own
// as 32-bit shared-memory buffers (BGRx or RGBx, with or without alpha: what a compositor hands
// over without a GPU); DMA-BUF is never asked for, as reading it back would need the GPU's
// own mapping. Each buffer is handed over as it is, wrapped, not copied, and goes back to the
// stream when the handler returns.
class PipeWireCast {
public:
    // On the stream's thread: the newest picture, valid only during the call. Its format is
    // RGB32 (BGRx), ARGB32 (BGRA), RGBX8888 or RGBA8888.
    using Frame = std::function<void(const QImage& picture)>;
    // On the stream's thread, once: the stream ended by itself.
    using Stopped = std::function<void(const QString& why)>;

    // Takes `fd` (the portal's remote) whatever happens. Null with `error` worded when the
    // stream can't be connected.
    static std::unique_ptr<PipeWireCast> start(int fd, quint32 node, int maxFps, Frame frame, Stopped stopped,
                                               QString* error);

    // One of the stream's buffers, kept out of the stream until it is given back.
    struct Buffer {
        // The same for one buffer as long as the stream has it, never used again after.
        quint64 id = 0;
        // Its shared memory, valid during the call only; -1 where the buffer has none of its own
        // (memory the stream mapped for this process alone).
        int fd = -1;
        // The picture's first byte as this process maps it, valid during the call only.
        const uchar* data = nullptr;
        // Where the picture starts in that memory, its rows' length, size and format (as `Frame`).
        qint64 offset = 0;
        int stride = 0;
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        // Back to the stream, from any thread; nothing once the stream is gone.
        std::function<void()> giveBack;
    };
    // On PipeWire's data thread, as the buffer comes: the newest buffer, which goes back to the
    // stream only when given back. Not to wait there: the stream waits meanwhile.
    using Held = std::function<void(const Buffer& buffer)>;
    // On the stream's thread (not the data thread): the stream let go of a buffer (renegotiated,
    // ended); never given back then.
    using Gone = std::function<void(quint64 id)>;
    static std::unique_ptr<PipeWireCast> hold(int fd, quint32 node, int maxFps, Held held, Gone gone,
                                              Stopped stopped, QString* error);
    // No handler runs once this returns; may be called from inside a handler.
    ~PipeWireCast();
    PipeWireCast(const PipeWireCast&) = delete;
    PipeWireCast& operator=(const PipeWireCast&) = delete;

    struct State;

private:
    static std::unique_ptr<PipeWireCast> connect(std::shared_ptr<State> s, int fd, quint32 node, int maxFps,
                                                 QString* error);
    explicit PipeWireCast(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};
