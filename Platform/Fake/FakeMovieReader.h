/*
 * Plays back movies held in memory. Opening looks the path up on the shelf and either reports why
 * it fails or returns a movie with its own copy, so later changes to the shelf don't reach a movie
 * already open. Reading walks the frames by index and applies the scale and YUV settings as each
 * one goes out; seeking only moves that index.
 */
#pragma once

#include "Platform/Fake/FakeMovieWriter.h"
#include "Platform/MovieReader.h"

#include <algorithm>
#include <map>

// Reads the movies in `movies`, filled by the test or copied from a `FakeMovieWriter`.
class FakeMovieReader : public MovieReader {
public:
    class FakeMovieFile : public Movie {
    public:
        explicit FakeMovieFile(FakeMovie movie) : m_movie(std::move(movie)) {}
        Info info() const override
        {
            Info i;
            // A test may put frames on the shelf without setting a size; the first frame's size
            // then stands for the movie's.
            i.size = m_movie.settings.size.isEmpty() && !m_movie.frames.empty()
                         ? m_movie.frames.front().image.size()
                         : m_movie.settings.size;
            i.duration = m_movie.duration;
            i.frameRate = m_movie.settings.fps;
            return i;
        }
        std::optional<Frame> next() override
        {
            if (m_next >= m_movie.frames.size()) return std::nullopt;
            // A copy, so scaling and converting leave the stored frame as it was for a later seek
            // back to it.
            Frame f = m_movie.frames[m_next++];
            if (!m_scale.isEmpty() && f.image.size() != m_scale)
                f.image = f.image.scaled(m_scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (m_yuv) {
                f.yuv = YuvPicture::fromImage(f.image);
                // With YUV asked for, a frame carries only that form; the conversion above needs
                // the image, so it is cleared last.
                f.image = QImage();
            }
            return f;
        }
        bool seek(double t) override
        {
            const auto& frames = m_movie.frames;
            // Finds the first frame later than t, then steps back to the one showing at t. With
            // frames at 0, 0.5 and 1, both t = 0.5 and t = 0.7 find index 2 and set 1; a t before
            // the first frame sets 0. The frames must be in order of time.
            auto after = std::upper_bound(frames.begin(), frames.end(), t,
                                          [](double value, const Frame& f) { return value < f.t; });
            m_next = after == frames.begin() ? 0 : std::size_t(after - frames.begin()) - 1;
            ++seeks;
            return true;
        }
        void scaleTo(QSize size) override { m_scale = size; }
        void readYuv(bool yuv) override { m_yuv = yuv; }
        bool decodeThreads(int) override { return true; }
        QString error() const override { return {}; }

        int seeks = 0;

    private:
        FakeMovie m_movie;
        std::size_t m_next = 0;
        QSize m_scale;
        bool m_yuv = false;
    };

    std::unique_ptr<Movie> open(const std::filesystem::path& file, QString* error,
                                Failure* failure = nullptr) override
    {
        ++opens;
        // Looked at before the shelf and `refusal`, so a file listed here fails with its own text
        // even when `movies` holds it.
        if (auto denied = unreadable.find(file); denied != unreadable.end()) {
            if (error) *error = denied->second;
            if (failure) *failure = Failure::unreadable;
            return nullptr;
        }
        auto it = movies.find(file);
        if (!refusal.isEmpty() || it == movies.end() || it->second.frames.empty()) {
            if (error) *error = refusal.isEmpty() ? QStringLiteral("That isn't a movie.") : refusal;
            if (failure) *failure = refusal.isEmpty() ? Failure::noMovie : refusalFailure;
            return nullptr;
        }
        return std::make_unique<FakeMovieFile>(it->second);
    }

    FakeMovieShelf movies;
    // Non-empty: every open fails with this, as `refusalFailure`. A file not on the shelf, or
    // without frames, holds no movie.
    QString refusal;
    Failure refusalFailure = Failure::unreadable;
    // Files that can't be read, with what the reader says about each.
    std::map<std::filesystem::path, QString> unreadable;
    int opens = 0;
};
