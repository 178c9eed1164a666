/*
 * Checks the screen grab and text recognition services, first as Platform gives them when a test
 * sets nothing up, then as fakes. Each operation returns a future, and waitFor() runs the event
 * loop until it is done. The recognizer tests feed in raw pieces or a failure and check what
 * read() and lines() make of them.
 */
#include "Platform/Fake/FakeScreenGrab.h"
#include "Platform/Fake/FakeTextRecognizer.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
// Runs the event loop in slices of up to 10 ms for at most ten seconds, because a result may be
// delivered through that loop, and blocking on the future from the start would keep it from
// arriving.
template <class T>
T waitFor(QFuture<T> future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}
} // namespace

class ScreenFakesTest : public ::testing::Test {
protected:
    // Resets the shared services so that one test's state does not reach the next.
    void TearDown() override { Platform::reset(); }
};

TEST_F(ScreenFakesTest, unavailableServicesFailWithAMessage)
{
    const auto grab = waitFor(Platform::get<ScreenGrab>().captureAll());
    EXPECT_TRUE(grab.failed);
    EXPECT_FALSE(grab.error.isEmpty());
    const auto read = waitFor(Platform::get<TextRecognizer>().read(QImage(10, 10, QImage::Format_RGB32), true, true));
    EXPECT_TRUE(read.failed);
    EXPECT_FALSE(read.error.isEmpty());
    // lines() has no place for an error, so a failure shows as an empty list.
    EXPECT_TRUE(waitFor(Platform::get<TextRecognizer>().lines(QImage(10, 10, QImage::Format_RGB32))).isEmpty());
}

TEST_F(ScreenFakesTest, heldCaptureFinishesOnRelease)
{
    auto grab = std::make_shared<FakeScreenGrab>();
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    grab->setImages({red, red}, 2);
    grab->hold(true);
    QFuture<ScreenGrab::Outcome> future = grab->captureAll();
    EXPECT_FALSE(future.isFinished());
    EXPECT_EQ(grab->pendingCount(), 1);
    grab->release();
    // Checked without running the event loop: release() has to finish the held future before it
    // returns.
    ASSERT_TRUE(future.isFinished());
    const auto outcome = future.result();
    ASSERT_EQ(outcome.shots.size(), 2);
    // At scale 2 an 8 by 6 picture covers 4 by 3 units, and the second screen starts where the
    // first ends, at x = 4.
    EXPECT_EQ(outcome.shots[1].frame, QRect(4, 0, 4, 3));
    EXPECT_EQ(outcome.shots[0].pixels.color(0, 0), RGB8(255, 0, 0));
    EXPECT_EQ(grab->captureCount(), 1);
}

TEST_F(ScreenFakesTest, readArrangesThePiecesAndAsksForCodesOnlyWhenWanted)
{
    auto reader = std::make_shared<FakeTextRecognizer>();
    // Heights count upwards, so the larger y comes first. A and B differ by 0.02 with a height of
    // 0.1 and share a line, ordered by x: B at 0.1, then A at 0.5. C is 0.28 below B and starts a
    // new line.
    reader->setPieces({ReadPiece{QRectF(0.5, 0.75, 0.2, 0.1), "A"}, ReadPiece{QRectF(0.1, 0.73, 0.2, 0.1), "B"},
                       ReadPiece{QRectF(0.1, 0.45, 0.2, 0.1), "C"}});
    reader->setCodes({"b", "a", "b"});
    const QImage picture(60, 20, QImage::Format_RGB32);

    const auto withCodes = waitFor(reader->read(picture, true, true));
    EXPECT_FALSE(withCodes.failed);
    // The codes "b", "a", "b" come back sorted and without the repeat.
    EXPECT_EQ(withCodes.result, (TextReader::Result{"B A\nC", 2, {"a", "b"}}));

    const auto withoutCodes = waitFor(reader->read(picture, false, false));
    // Without line breaks the lines are joined by spaces and the count falls from 2 to 1.
    EXPECT_EQ(withoutCodes.result, (TextReader::Result{"B A C", 1, {}}));

    EXPECT_EQ(waitFor(reader->lines(picture)), QStringList({"B A", "C"}));

    const auto calls = reader->calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[0].codes);
    EXPECT_EQ(calls[0].level, TextRecognizer::Level::accurate);
    EXPECT_FALSE(calls[1].codes);
    // lines() asks for the fast level and no codes, while read() uses the accurate level.
    EXPECT_EQ(calls[2].level, TextRecognizer::Level::fast);
    EXPECT_FALSE(calls[2].codes);
}

TEST_F(ScreenFakesTest, aFailedRecognitionFailsReadButNotLines)
{
    auto reader = std::make_shared<FakeTextRecognizer>();
    reader->setLines({"one"});
    // The failure takes precedence over the line set above, which must not appear in either
    // answer.
    reader->failWith("engine broke");
    const QImage picture(60, 20, QImage::Format_RGB32);
    const auto read = waitFor(reader->read(picture, true, false));
    EXPECT_TRUE(read.failed);
    EXPECT_EQ(read.error, QStringLiteral("engine broke"));
    EXPECT_TRUE(waitFor(reader->lines(picture)).isEmpty());
}
