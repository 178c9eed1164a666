#include "Platform/Linux/FfmpegMovieReader.h"
#include "Platform/Linux/FfmpegMovieWriter.h"
#include "Platform/Linux/LazyMovies.h"
#include "tests/support/TestEnvironment.h"

#include <QColor>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Colours far apart, so a lossy encoder can't turn one into its neighbour.
QColor colourOf(int i)
{
    static const QColor colours[] = {Qt::red,  Qt::green,   Qt::blue,  Qt::yellow,
                                     Qt::cyan, Qt::magenta, Qt::white, Qt::black};
    return colours[i % 8];
}

QImage picture(QSize size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The colour in the middle of a picture matches within what H.264 changes.
::testing::AssertionResult looksLike(const QImage& image, const QColor& expected)
{
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    const int off = std::max({std::abs(c.red() - expected.red()), std::abs(c.green() - expected.green()),
                              std::abs(c.blue() - expected.blue())});
    if (off <= 24) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "centre is " << c.name().toStdString() << ", expected " << expected.name().toStdString();
}

fs::path movieIn(const std::string& folder)
{
    return fs::path(TestEnvironment::freshFolder(folder)) / "movie.mov";
}

MovieWriter::Settings settings(QSize size, bool realTime = false)
{
    MovieWriter::Settings s;
    s.size = size;
    s.realTime = realTime;
    return s;
}

// ffprobe's answer for the first video stream, or empty when it can't read the file.
QString probe(const fs::path& file, const QString& entries)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
             QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=") + entries, QStringLiteral("-of"), QStringLiteral("csv=p=0"),
             QString::fromStdString(file.string())});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(MovieWriter, KnownColoursComeBackInOrderWithTheirTimes)
{
    const fs::path file = movieIn("colours");
    QString error;
    auto out = FfmpegMovieWriter().open(file, settings(QSize(160, 96)), &error);
    ASSERT_TRUE(out) << error.toStdString();
    // Handed over larger than the movie: scaled down on the way in.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(out->push(picture(QSize(320, 192), colourOf(i)), 100.0 + i / 30.0));
    EXPECT_EQ(out->first(), 100.0);
    EXPECT_EQ(out->finish(), QString());
    EXPECT_EQ(out->counts().written, 12u);
    EXPECT_EQ(out->counts().dropped, 0u);

    auto movie = FfmpegMovieReader().open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->info().size, QSize(160, 96));
    EXPECT_DOUBLE_EQ(movie->info().frameRate, 30.0);
    EXPECT_NEAR(movie->info().duration, 12 / 30.0, 0.001);
    int n = 0;
    while (auto frame = movie->next()) {
        EXPECT_EQ(frame->image.size(), QSize(160, 96));
        EXPECT_NEAR(frame->t, n / 30.0, 0.001) << "frame " << n;
        EXPECT_TRUE(looksLike(frame->image, colourOf(n))) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, 12);
    EXPECT_EQ(movie->error(), QString());
    EXPECT_EQ(probe(file, QStringLiteral("codec_name,width,height,r_frame_rate,nb_read_frames")),
              QStringLiteral("h264,160,96,30/1,12"));
}

// Pictures in the movie's own colours go in and come out without a conversion; of another
// size they are scaled, on the way in as on the way out. The encoder may use threads.
TEST(MovieWriter, YuvPicturesKeepTheirColoursBothWays)
{
    const fs::path file = movieIn("yuv");
    QString error;
    MovieWriter::Settings s = settings(QSize(160, 96));
    s.threads = 0;
    auto out = FfmpegMovieWriter().open(file, s, &error);
    ASSERT_TRUE(out) << error.toStdString();
    for (int i = 0; i < 8; ++i) {
        const QSize size = i % 2 ? QSize(160, 96) : QSize(81, 49);
        ASSERT_TRUE(out->push(YuvPicture::fromImage(picture(size, colourOf(i))), i / 30.0));
    }
    ASSERT_EQ(out->finish(), QString());

    auto movie = FfmpegMovieReader().open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    movie->readYuv(true);
    int n = 0;
    while (auto frame = movie->next()) {
        EXPECT_TRUE(frame->image.isNull());
        ASSERT_EQ(frame->yuv.size(), n < 4 ? QSize(160, 96) : QSize(41, 25)) << "frame " << n;
        EXPECT_TRUE(looksLike(frame->yuv.toImage(), colourOf(n))) << "frame " << n;
        if (++n == 4) movie->scaleTo(QSize(41, 25));
    }
    EXPECT_EQ(n, 8);
    EXPECT_EQ(movie->error(), QString());
}

// One decoding thread, asked for before the first frame, gives the very pictures the default
// threads give; asked for later it changes nothing and the frames go on in order.
TEST(MovieReader, oneDecodingThreadReadsTheSamePictures)
{
    const fs::path file = movieIn("threads");
    QString error;
    MovieWriter::Settings s = settings(QSize(160, 96));
    s.threads = 0;
    auto out = FfmpegMovieWriter().open(file, s, &error);
    ASSERT_TRUE(out) << error.toStdString();
    for (int i = 0; i < 10; ++i) {
        QImage image = picture(QSize(160, 96), colourOf(i));
        image.setPixel(i * 9, i * 5, qRgb(250, 250, 250));
        ASSERT_TRUE(out->push(YuvPicture::fromImage(image), i / 30.0));
    }
    ASSERT_EQ(out->finish(), QString());

    const auto read = [&](int threads, int askAfter) {
        std::vector<QImage> frames;
        auto movie = FfmpegMovieReader().open(file, &error);
        EXPECT_TRUE(movie) << error.toStdString();
        if (!movie) return frames;
        movie->readYuv(true);
        if (askAfter == 0) EXPECT_TRUE(movie->decodeThreads(threads));
        while (auto frame = movie->next()) {
            frames.push_back(frame->yuv.toImage());
            if (int(frames.size()) == askAfter) EXPECT_TRUE(movie->decodeThreads(threads));
        }
        EXPECT_EQ(movie->error(), QString());
        return frames;
    };
    const std::vector<QImage> usual = read(0, 0);
    ASSERT_EQ(usual.size(), 10u);
    for (const auto& [threads, askAfter] : {std::pair{1, 0}, std::pair{1, 3}, std::pair{3, 0}}) {
        const std::vector<QImage> got = read(threads, askAfter);
        ASSERT_EQ(got.size(), usual.size()) << threads << " threads asked after " << askAfter;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], usual[i])
                << "frame " << i << ", " << threads << " threads asked after " << askAfter;
    }
}

// The app reaches FFmpeg through the engine module beside it, loaded at the first movie.
TEST(LazyMovies, theModuleBesideTheProgramWritesAndReadsAndItsAbsenceIsWorded)
{
    const fs::path file = movieIn("lazy");
    QString error;
    auto out = LazyMovieWriter().open(file, settings(QSize(160, 96)), &error);
    ASSERT_TRUE(out) << error.toStdString();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(out->push(picture(QSize(160, 96), colourOf(i)), i / 30.0));
    EXPECT_EQ(out->finish(), QString());
    auto movie = LazyMovieReader().open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->info().size, QSize(160, 96));

    EXPECT_FALSE(LazyMovieWriter("/nonexistent/libKettlewingMovieEngine.so")
                     .open(movieIn("none"), settings(QSize(160, 96)), &error));
    EXPECT_EQ(error, QStringLiteral("Movies can't be written on this system."));
    error.clear();
    EXPECT_FALSE(LazyMovieReader("/nonexistent/libKettlewingMovieEngine.so").open(file, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MovieReader, SeeksExactlyToTheFrameShowingAtAMoment)
{
    // An idle screen sends nothing: frames at 0, 0.1 s and then 1.5 s.
    const fs::path file = movieIn("seek");
    QString error;
    auto out = FfmpegMovieWriter().open(file, settings(QSize(64, 64)), &error);
    ASSERT_TRUE(out) << error.toStdString();
    const double times[] = {0.0, 0.1, 1.5, 1.6, 2.5};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(out->push(picture(QSize(64, 64), colourOf(i)), times[i]));
    // Held to 4 s: the last picture lasts until then.
    ASSERT_EQ(out->finish(4.0), QString());

    auto movie = FfmpegMovieReader().open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_NEAR(movie->info().duration, 4.0, 0.04);
    struct Case {
        double at;
        int colour;
        double t;
    };
    const Case cases[] = {
        {1.0, 1, 0.1},     // between frames: the one still showing
        {1.5, 2, 1.5},     // exactly at a frame
        {0.0, 0, 0.0},     // the start, after moving forward
        {-3.0, 0, 0.0},    // before the start
        {2.4, 3, 1.6},     // back again after a later seek
        {3.5, 4, 2.5},     // the last picture, repeated until the end
        {99.0, 4, 3.9667}, // past the end: the last frame
        {0.05, 0, 0.0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(movie->seek(c.at)) << c.at << ": " << movie->error().toStdString();
        auto frame = movie->next();
        ASSERT_TRUE(frame) << c.at;
        EXPECT_NEAR(frame->t, c.t, 0.034) << c.at;
        EXPECT_TRUE(looksLike(frame->image, colourOf(c.colour))) << c.at;
    }
    // After a seek, frames go on in order.
    ASSERT_TRUE(movie->seek(0.05));
    movie->scaleTo(QSize(32, 16));
    std::vector<double> seen;
    while (auto frame = movie->next()) {
        EXPECT_EQ(frame->image.size(), QSize(32, 16));
        seen.push_back(frame->t);
    }
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_NEAR(seen[0], 0.0, 0.001);
    EXPECT_NEAR(seen[5], 3.9667, 0.034);
}

TEST(MovieWriter, ARealTimeMovieDropsWhatTheQueueCannotHoldAndNeverWaits)
{
    const fs::path file = movieIn("drops");
    QString error;
    MovieWriter::Settings s = settings(QSize(1280, 720), true);
    auto out = FfmpegMovieWriter().open(file, s, &error);
    ASSERT_TRUE(out) << error.toStdString();
    const QImage frame = picture(QSize(1280, 720), Qt::darkCyan);
    int taken = 0;
    for (int i = 0; i < 40; ++i)
        taken += out->push(frame, i / 30.0) ? 1 : 0;
    // Six wait in the queue while the encoder takes far longer than these pushes.
    EXPECT_LT(taken, 40);
    EXPECT_GE(taken, s.queue);
    // Two frames inside one tick of the movie clock: the second is not taken, whatever room the
    // queue has by then. The first is a frame the queue took, once the encoder has made room
    // (each try on a later tick).
    quint64 pushes = 40;
    bool tookOne = false;
    int tick = 40;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !tookOne && std::chrono::steady_clock::now() < until; ++tick) {
        tookOne = out->push(frame, tick / 30.0);
        ++pushes;
        if (!tookOne) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(tookOne) << "the encoder made room again";
    ++taken;
    // Asked again while the encoder drains the queue: never taken for want of room alone.
    bool sameTickTaken = false;
    for (int i = 0; i < 40; ++i) {
        sameTickTaken = out->push(frame, (tick - 1) / 30.0 + 0.001) || sameTickTaken;
        ++pushes;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(sameTickTaken);
    EXPECT_EQ(out->finish(), QString());
    EXPECT_EQ(out->counts().written, quint64(taken));
    EXPECT_EQ(out->counts().written + out->counts().dropped, pushes);
    EXPECT_FALSE(out->push(frame, 5.0)) << "a finished movie takes nothing";
}

TEST(MovieWriter, RefusesWhatItCannotWrite)
{
    QString error;
    FfmpegMovieWriter writer;
    EXPECT_FALSE(writer.open(movieIn("odd"), settings(QSize(101, 60)), &error));
    EXPECT_EQ(error, QStringLiteral("A movie needs a picture of even width and height."));
    error.clear();
    EXPECT_FALSE(writer.open(fs::path(TestEnvironment::freshFolder("gone")) / "no" / "movie.mov",
                             settings(QSize(64, 64)), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The movie file couldn't be created: ")))
        << error.toStdString();

    auto empty = writer.open(movieIn("empty"), settings(QSize(64, 64)), &error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->finish(3.0), QStringLiteral("No picture was recorded."));
    EXPECT_EQ(empty->finish(), QStringLiteral("No picture was recorded.")) << "the same answer twice";
}

// A movie kept in the app's folder is the user's alone whatever the umask, also over a file that
// was open to others; one the user saves elsewhere follows the umask.
TEST(MovieWriter, AnOwnerOnlyMovieIsTheUsersAloneAndAnyOtherFollowsTheUmask)
{
    const mode_t before = ::umask(022);
    auto modeOf = [](const fs::path& f) {
        struct stat st {};
        return ::stat(f.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    auto write = [](const fs::path& file, bool ownerOnly) {
        MovieWriter::Settings s = settings(QSize(64, 64));
        s.ownerOnly = ownerOnly;
        QString error;
        auto out = FfmpegMovieWriter().open(file, s, &error);
        if (!out) return error;
        out->push(picture(QSize(64, 64), Qt::red), 0.0);
        return out->finish();
    };
    const fs::path kept = movieIn("kept");
    EXPECT_EQ(write(kept, true), QString());
    EXPECT_EQ(modeOf(kept), 0600u);
    ::chmod(kept.c_str(), 0644);
    EXPECT_EQ(write(kept, true), QString());
    EXPECT_EQ(modeOf(kept), 0600u);
    const fs::path saved = movieIn("saved");
    EXPECT_EQ(write(saved, false), QString());
    EXPECT_EQ(modeOf(saved), 0644u);
    ::umask(before);
}

TEST(MovieReader, SaysWhyAFileIsNoMovie)
{
    const fs::path folder = TestEnvironment::freshFolder("text");
    QFile(QString::fromStdString((folder / "empty.mov").string())).open(QIODevice::WriteOnly);
    for (const fs::path& none : {folder / "missing.mov", folder / "empty.mov"}) {
        QString error;
        auto failure = MovieReader::Failure::unreadable;
        EXPECT_FALSE(FfmpegMovieReader().open(none, &error, &failure));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(failure, MovieReader::Failure::noMovie) << none.filename() << ": it holds nothing";
    }
}

// Bytes that read and make no movie may be a movie whose header is damaged, the pictures after it
// whole: told apart from a file that holds nothing.
TEST(MovieReader, AMovieWhoseHeaderIsDamagedIsNotTakenForNoMovie)
{
    const fs::path folder = TestEnvironment::freshFolder("header");
    const fs::path movie = folder / "movie.mov";
    QString error;
    {
        auto out = FfmpegMovieWriter().open(movie, settings(QSize(64, 48)), &error);
        ASSERT_TRUE(out) << error.toStdString();
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(out->push(picture(QSize(64, 48), Qt::red), i / 30.0));
        ASSERT_EQ(out->finish(), QString());
    }
    QFile f(QString::fromStdString(movie.string()));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(QByteArray(32, '\0')), 32);
    f.close();
    QFile text(QString::fromStdString((folder / "text.mov").string()));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie at all");
    text.close();
    for (const fs::path& damaged : {movie, folder / "text.mov"}) {
        auto failure = MovieReader::Failure::noMovie;
        EXPECT_FALSE(FfmpegMovieReader().open(damaged, &error, &failure)) << damaged.filename();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(failure, MovieReader::Failure::damaged) << damaged.filename();
    }
}

// A movie that can't be read now may be whole: denied to this user, or no movie engine beside the
// program. That is told apart from a file that holds none.
TEST(MovieReader, AMovieThatCantBeReadIsToldApartFromNoMovie)
{
    const fs::path folder = TestEnvironment::freshFolder("denied");
    const fs::path real = folder / "movie.mov";
    QString error;
    {
        auto out = FfmpegMovieWriter().open(real, settings(QSize(64, 48)), &error);
        ASSERT_TRUE(out) << error.toStdString();
        ASSERT_TRUE(out->push(picture(QSize(64, 48), Qt::red), 0));
        ASSERT_EQ(out->finish(), QString());
    }
    ASSERT_EQ(::chmod(real.c_str(), 0), 0);
    // Root reads any file: the reading is then done as another user, in a child.
    const auto failureAsUser = [&]() -> std::optional<MovieReader::Failure> {
        if (::geteuid() != 0) {
            auto failure = MovieReader::Failure::noMovie;
            if (FfmpegMovieReader().open(real, &error, &failure)) return std::nullopt;
            return failure;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            auto failure = MovieReader::Failure::noMovie;
            if (FfmpegMovieReader().open(real, nullptr, &failure)) ::_exit(2);
            ::_exit(failure == MovieReader::Failure::unreadable ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
        return WEXITSTATUS(status) == 0 ? MovieReader::Failure::unreadable : MovieReader::Failure::noMovie;
    };
    EXPECT_EQ(failureAsUser(), MovieReader::Failure::unreadable);

    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    auto failure = MovieReader::Failure::noMovie;
    EXPECT_FALSE(LazyMovieReader("/nonexistent/libKettlewingMovieEngine.so").open(real, &error, &failure));
    EXPECT_EQ(failure, MovieReader::Failure::unreadable) << "no engine to read it with";
    ASSERT_EQ(::mkfifo((folder / "fifo.mov").c_str(), 0600), 0);
    failure = MovieReader::Failure::noMovie;
    EXPECT_FALSE(FfmpegMovieReader().open(folder / "fifo.mov", &error, &failure));
    EXPECT_EQ(failure, MovieReader::Failure::unreadable) << "a FIFO is left unread, not judged";
    EXPECT_TRUE(FfmpegMovieReader().open(real, &error)) << error.toStdString();
}

// A FIFO where the movie should be is refused at once rather than waited on, and a link is not
// followed to another file.
TEST(MovieReader, opensOnlyARegularFileOfItsOwn)
{
    const fs::path folder = TestEnvironment::freshFolder("fifo");
    const fs::path real = folder / "real.mov";
    QString error;
    {
        auto out = FfmpegMovieWriter().open(real, settings(QSize(64, 48)), &error);
        ASSERT_TRUE(out) << error.toStdString();
        ASSERT_TRUE(out->push(picture(QSize(64, 48), Qt::red), 0));
        ASSERT_EQ(out->finish(), QString());
    }
    ASSERT_TRUE(FfmpegMovieReader().open(real, &error)) << error.toStdString();
    ASSERT_EQ(::mkfifo((folder / "fifo.mov").c_str(), 0600), 0);
    fs::create_symlink(real, folder / "link.mov");
    for (const char* name : {"fifo.mov", "link.mov"}) {
        error.clear();
        EXPECT_FALSE(FfmpegMovieReader().open(folder / name, &error)) << name;
        EXPECT_EQ(error, "The movie couldn't be opened: it isn't a regular file.") << name;
    }
}

TEST(MovieWriter, AKilledWriterLeavesAMoviePlayableToItsLastFragment)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        KW_UNAVAILABLE() << "ffprobe is missing";
    const fs::path file = movieIn("killed");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        QString error;
        auto out = FfmpegMovieWriter().open(file, settings(QSize(128, 96), true), &error);
        if (!out) ::_exit(2);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0;; ++i) {
            // Frame i is due at i/30 s; its colour tells its number.
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000 / 30));
            out->push(picture(QSize(128, 96), colourOf(i)), i / 30.0);
            const char tick = 1;
            if (::write(pipeFds[1], &tick, 1) != 1) ::_exit(3);
        }
    }
    ::close(pipeFds[1]);
    // Killed after some 2.5 s of frames, in the middle of its third fragment.
    int ticks = 0;
    char buffer[64];
    while (ticks < 75) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        ticks += int(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_GE(ticks, 75) << "the writer ended early, status " << status;

    const QString probed = probe(file, QStringLiteral("codec_name,nb_read_frames"));
    ASSERT_TRUE(probed.startsWith(QStringLiteral("h264,"))) << probed.toStdString();
    const int frames = probed.section(QLatin1Char(','), 1).toInt();
    EXPECT_GE(frames, 30) << "at least the first second's fragment is readable";
    EXPECT_LE(frames, ticks);

    QString error;
    auto movie = FfmpegMovieReader().open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_NEAR(movie->info().duration, frames / 30.0, 0.04);
    int n = 0;
    while (auto frame = movie->next()) {
        EXPECT_NEAR(frame->t, n / 30.0, 0.001) << "frame " << n;
        EXPECT_TRUE(looksLike(frame->image, colourOf(n))) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, frames);
}

} // namespace
