/*
 * Gives the tape tests their shared helpers: an event-loop wait, small file and movie builders,
 * and a Rig that wires fake services into the settings a StageTape is built from. Rig::put writes
 * a tape's description to disk and registers pictures with the fake reader, both under the folder
 * that Rig::folder derives from the tape's id, so store and player meet at the same paths. The
 * recorders a store asks for are FakeRecording objects, which the Rig keeps in a list so that a
 * test can answer their start and stop by hand.
 */
#pragma once

#include "Kettlewing/Tape/TapeStore.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Fake/FakeMovieReader.h"
#include "Platform/Fake/FakeMovieWriter.h"
#include "Platform/Fake/FakeTrash.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// GoogleTest finds this by argument-dependent lookup, so it stands in the global namespace beside
// QString.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tape {
// Runs the event loop until `done` holds or two seconds pass.
template <class F> bool waitFor(F done, int ms = 2000)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running the event loop. processEvents returns early when nothing is pending, so this polls
    // rather than sleeps.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline QDateTime utc(int y, int mo, int d, int h = 12)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC);
}

inline void write(const fs::path& file, const QByteArray& bytes)
{
    fs::create_directories(file.parent_path());
    QFile f(QString::fromStdString(file.string()));
    // ASSERT_TRUE needs a void function and leaves only this one; the caller carries on, with the
    // test marked as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray read(const fs::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A movie of `count` frames at 30 a second, each a flat colour from `colorAt`.
inline FakeMovie movie(int count, QSize size = {64, 40}, std::function<QColor(int)> colorAt = {})
{
    FakeMovie m;
    m.settings.size = size;
    m.settings.fps = 30;
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colorAt ? colorAt(i) : QColor(20, 40, i % 256));
        // Frame i starts at i / 30, so the last one starts a frame before the end: 60 frames run
        // from 0 to 59/30 in a movie of 2 seconds.
        m.frames.push_back({image, i / 30.0});
    }
    m.duration = count / 30.0;
    m.finished = true;
    return m;
}

// A recorder that answers when the test says.
class FakeRecording : public TapeRecording {
public:
    void start(std::function<void(std::optional<QString>)> done) override { startDone = std::move(done); }
    double recordingTime() const override { return time; }
    void samplePointer() override { ++samples; }
    void addChapter() override { ++chapters; }
    void stop(std::function<void(std::optional<TapeInfo>)> done) override { stopDone = std::move(done); }

    // Answers once, then lets go of the answer (which may hold this recorder).
    void answerStart(std::optional<QString> failure)
    {
        // An answer must be pending, since calling an empty std::function throws. The member is
        // emptied before the call, so the callback may set a new one.
        auto done = std::move(startDone);
        startDone = nullptr;
        done(failure);
    }
    void answerStop(std::optional<TapeInfo> info)
    {
        auto done = std::move(stopDone);
        stopDone = nullptr;
        done(info);
    }

    QUuid id;
    fs::path folder;
    QScreen* screen = nullptr;
    double time = 0;
    int samples = 0, chapters = 0;
    std::function<void(std::optional<QString>)> startDone;
    std::function<void(std::optional<TapeInfo>)> stopDone;
};

// A store over a temporary Tapes folder, fake services and fake recorders.
struct Rig {
    QTemporaryDir dir;
    // Initialised from dir, as is the trash, so dir must stay declared before both.
    fs::path tapes = fs::path(dir.path().toStdString()) / "Tapes";
    std::shared_ptr<FakeTrash> trash =
        std::make_shared<FakeTrash>(fs::path(dir.path().toStdString()) / "Trash");
    std::shared_ptr<FakeDesktopOpener> opener = std::make_shared<FakeDesktopOpener>();
    std::shared_ptr<FakeMovieReader> reader = std::make_shared<FakeMovieReader>();
    std::shared_ptr<FakeMovieWriter> writer = std::make_shared<FakeMovieWriter>();
    QList<std::shared_ptr<FakeRecording>> recorders;
    bool allowed = true;
    int asked = 0;
    std::optional<fs::path> destination;

    // The lambdas hold this Rig's address, so it must outlive the store and stay in place. They
    // read allowed and destination when called, so a test may change them after the store is
    // built.
    StageTape::Services services()
    {
        StageTape::Services s;
        s.folder = tapes;
        s.trash = trash;
        s.opener = opener;
        s.reader = reader;
        s.writer = writer;
        s.permission = [this] { return allowed; };
        s.screen = [] { return nullptr; };
        s.recorder = [this](const QUuid& id, QScreen* screen, const fs::path& folder) {
            auto r = std::make_shared<FakeRecording>();
            r->id = id;
            r->screen = screen;
            r->folder = folder;
            recorders.append(r);
            return r;
        };
        s.destination = [this](const TapeInfo&, const QString&) {
            ++asked;
            return destination;
        };
        s.looks = [](const TapeTrack&) { return TapeExport::Looks{}; };
        return s;
    }

    fs::path folder(const QUuid& id) const { return tapes / TapeInfo::folderName(id).toStdString(); }

    // A tape on disk, with a movie the fake reader plays.
    TapeInfo put(const QString& name, const QDateTime& made, double seconds = 2.0)
    {
        TapeInfo info(QUuid::createUuid(), name, made, seconds, QRectF(0, 0, 640, 400));
        write(folder(info.id) / "tape.json", info.encoded());
        // Two seconds of pictures are enough to play; the tape may run longer.
        FakeMovie pictures = movie(std::min(60, int(seconds * 30)));
        // Replaces the length that movie() worked out: a 90 second tape gets min(60, 2700) = 60
        // frames, and its duration goes from 2 to 90.
        pictures.duration = seconds;
        reader->movies[folder(info.id) / "movie.mov"] = pictures;
        return info;
    }
};
} // namespace tape
