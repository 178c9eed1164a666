#pragma once

#include "Platform/YuvPicture.h"

#include <QImage>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <thread>

// One colour conversion between a QImage (BGRA in memory) and an FFmpeg picture, split into
// bands of rows that swscale's slice threads convert at once, giving the pixels of one pass.
class FfmpegScaler {
public:
    FfmpegScaler() = default;
    FfmpegScaler(const FfmpegScaler&) = delete;
    FfmpegScaler& operator=(const FfmpegScaler&) = delete;
    ~FfmpegScaler()
    {
        sws_freeContext(m_context);
        av_frame_free(&m_wrap);
    }

    // `from` into `to`, both with their size and format set and `to` with its buffers.
    bool convert(const AVFrame* from, AVFrame* to)
    {
        if (!prepare(from->width, from->height, AVPixelFormat(from->format), to->width, to->height,
                     AVPixelFormat(to->format)))
            return false;
        return sws_scale_frame(m_context, to, from) >= 0;
    }

    bool fromImage(const QImage& image, AVFrame* to)
    {
        AVFrame* from = wrap(const_cast<uchar*>(image.constBits()), image);
        const bool ok = from && convert(from, to);
        if (from) av_frame_unref(from);
        return ok;
    }

    bool toImage(const AVFrame* from, QImage& image)
    {
        AVFrame* to = wrap(image.bits(), image);
        const bool ok = to && convert(from, to);
        if (to) av_frame_unref(to);
        return ok;
    }

    // Into a picture of ours, at its size.
    bool toYuv(const AVFrame* from, const YuvPicture& picture)
    {
        AVFrame* to = wrap(picture);
        const bool ok = to && convert(from, to);
        if (to) av_frame_unref(to);
        return ok;
    }

    bool fromYuv(const YuvPicture& picture, AVFrame* to)
    {
        AVFrame* from = wrap(picture);
        const bool ok = from && convert(from, to);
        if (from) av_frame_unref(from);
        return ok;
    }

private:
    // The picture's planes as a frame, without a copy, as `wrap` below.
    AVFrame* wrap(const YuvPicture& picture)
    {
        if (!m_wrap) m_wrap = av_frame_alloc();
        if (!m_wrap || picture.isNull()) return nullptr;
        m_wrap->format = AV_PIX_FMT_YUV420P;
        m_wrap->width = picture.size().width();
        m_wrap->height = picture.size().height();
        for (int i = 0; i < 3; ++i) {
            m_wrap->data[i] = picture.bits(i);
            m_wrap->linesize[i] = picture.stride(i);
        }
        m_wrap->buf[0] = av_buffer_create(
            picture.bits(0), picture.stride(0) * picture.size().height(), [](void*, uint8_t*) {}, nullptr, 0);
        if (!m_wrap->buf[0]) {
            av_frame_unref(m_wrap);
            return nullptr;
        }
        return m_wrap;
    }

    // The image's pixels as a frame, without a copy: the buffer's owner stays the image.
    AVFrame* wrap(uchar* bits, const QImage& image)
    {
        if (!m_wrap) m_wrap = av_frame_alloc();
        if (!m_wrap || !bits) return nullptr;
        m_wrap->format = AV_PIX_FMT_BGRA;
        m_wrap->width = image.width();
        m_wrap->height = image.height();
        m_wrap->data[0] = bits;
        m_wrap->linesize[0] = int(image.bytesPerLine());
        m_wrap->buf[0] = av_buffer_create(
            bits, int(image.sizeInBytes()), [](void*, uint8_t*) {}, nullptr, 0);
        if (!m_wrap->buf[0]) {
            av_frame_unref(m_wrap);
            return nullptr;
        }
        return m_wrap;
    }

    bool prepare(int w, int h, AVPixelFormat f, int dw, int dh, AVPixelFormat df)
    {
        if (m_context && w == m_w && h == m_h && f == m_f && dw == m_dw && dh == m_dh && df == m_df)
            return true;
        sws_freeContext(m_context);
        m_context = sws_alloc_context();
        if (!m_context) return false;
        // A few bands: the encoder and decoder have threads of their own. Into BGRA, FFmpeg 5.1's
        // banded conversion gives other pixels than one pass unless the width is a multiple of
        // 16 (the other way round it matches at every width): such pictures go in one pass.
        int threads = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
        if (df == AV_PIX_FMT_BGRA && dw % 16) threads = 1;
        av_opt_set_int(m_context, "srcw", w, 0);
        av_opt_set_int(m_context, "srch", h, 0);
        av_opt_set_int(m_context, "src_format", f, 0);
        av_opt_set_int(m_context, "dstw", dw, 0);
        av_opt_set_int(m_context, "dsth", dh, 0);
        av_opt_set_int(m_context, "dst_format", df, 0);
        av_opt_set_int(m_context, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(m_context, "threads", threads, 0);
        if (sws_init_context(m_context, nullptr, nullptr) < 0) {
            sws_freeContext(m_context);
            m_context = nullptr;
            return false;
        }
        m_w = w, m_h = h, m_f = f, m_dw = dw, m_dh = dh, m_df = df;
        return true;
    }

    SwsContext* m_context = nullptr;
    AVFrame* m_wrap = nullptr;
    int m_w = 0, m_h = 0, m_dw = 0, m_dh = 0;
    AVPixelFormat m_f = AV_PIX_FMT_NONE, m_df = AV_PIX_FMT_NONE;
};
