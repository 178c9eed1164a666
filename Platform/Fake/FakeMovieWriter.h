#pragma once

#include "Platform/MovieReader.h"
#include "Platform/MovieWriter.h"

#include <QFile>
#include <QMutex>
#include <cmath>
#include <map>
#include <vector>

// A movie the fakes keep in memory: what a `FakeMovieWriter` wrote, what a `FakeMovieReader`
// reads.
struct FakeMovie {
    MovieWriter::Settings settings;
    std::vector<MovieReader::Frame> frames;
    double duration = 0;
    bool finished = false;
};

using FakeMovieShelf = std::map<std::filesystem::path, FakeMovie>;

// Keeps every frame in `movies` under its file, at the movie's size and timed like the real
// writer: 0 at the first frame, rounded to the frame rate. Nothing is encoded; `touchFiles`
// leaves an empty file on disk so code that looks for the movie finds one.
class FakeMovieWriter : public MovieWriter {
public:
    class FakeOutput : public Output {
    public:
        FakeOutput(FakeMovieWriter& owner, std::filesystem::path file)
            : m_owner(owner), m_file(std::move(file))
        {
        }
        ~FakeOutput() override { finish(); }

        bool push(const QImage& frame, double at) override
        {
            QMutexLocker lock(&m_owner.m_mutex);
            FakeMovie& movie = m_owner.movies[m_file];
            if (m_done || !m_owner.failure.isEmpty()) return false;
            if (movie.settings.realTime && m_owner.full) {
                ++m_counts.dropped;
                return false;
            }
            if (m_first && at <= m_last) return false;
            if (!m_first) m_first = at;
            m_last = at;
            const double fps = movie.settings.fps;
            const double t = std::round((at - *m_first) * fps) / fps;
            if (!movie.frames.empty() && t <= movie.frames.back().t) {
                ++m_counts.dropped;
                return false;
            }
            QImage image =
                frame.size() == movie.settings.size
                    ? frame
                    : frame.scaled(movie.settings.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            movie.frames.push_back({image.convertToFormat(QImage::Format_RGB32), t});
            ++m_counts.written;
            return true;
        }
        // Kept as RGB32 like every other frame, so tests look at colours.
        bool push(const YuvPicture& frame, double at) override { return push(frame.toImage(), at); }
        std::optional<double> first() const override
        {
            QMutexLocker lock(&m_owner.m_mutex);
            return m_first;
        }
        Counts counts() const override
        {
            QMutexLocker lock(&m_owner.m_mutex);
            return m_counts;
        }
        QString failure() const override
        {
            QMutexLocker lock(&m_owner.m_mutex);
            return m_owner.failure;
        }
        QString finish(std::optional<double> endAt = std::nullopt) override
        {
            QMutexLocker lock(&m_owner.m_mutex);
            if (m_done) return m_answer;
            m_done = true;
            ++m_owner.finishes;
            FakeMovie& movie = m_owner.movies[m_file];
            if (!m_owner.failure.isEmpty())
                m_answer = m_owner.failure;
            else if (movie.frames.empty())
                m_answer = QStringLiteral("No picture was recorded.");
            if (!movie.frames.empty()) {
                movie.duration = movie.frames.back().t + 1.0 / movie.settings.fps;
                if (endAt && m_first) movie.duration = std::max(movie.duration, *endAt - *m_first);
            }
            movie.finished = m_answer.isEmpty();
            return m_answer;
        }

    private:
        FakeMovieWriter& m_owner;
        std::filesystem::path m_file;
        std::optional<double> m_first;
        double m_last = 0;
        Counts m_counts;
        bool m_done = false;
        QString m_answer;
    };

    std::unique_ptr<Output> open(const std::filesystem::path& file, const Settings& settings,
                                 QString* error) override
    {
        QMutexLocker lock(&m_mutex);
        ++opens;
        if (!refusal.isEmpty()) {
            if (error) *error = refusal;
            return nullptr;
        }
        FakeMovie movie;
        movie.settings = settings;
        movies[file] = movie;
        if (touchFiles) {
            QFile f(QString::fromStdString(file.string()));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                if (error) *error = f.errorString();
                movies.erase(file);
                return nullptr;
            }
        }
        return std::make_unique<FakeOutput>(*this, file);
    }

    // Thread-safe copy of one movie.
    std::optional<FakeMovie> movie(const std::filesystem::path& file) const
    {
        QMutexLocker lock(&m_mutex);
        auto it = movies.find(file);
        if (it == movies.end()) return std::nullopt;
        return it->second;
    }

    FakeMovieShelf movies;
    // Non-empty: every open fails with this.
    QString refusal;
    // Non-empty: pushes are refused and finish fails with this, as after a full disk.
    QString failure;
    // Real-time movies drop every frame, as with a queue that never empties.
    bool full = false;
    bool touchFiles = true;
    int opens = 0;
    int finishes = 0;

private:
    mutable QMutex m_mutex;
};
