/*
 * Tests reading text and QR codes from pictures whose content is known. Most tests draw a picture,
 * show it in a window on a private X screen, capture that screen and hand the cropped part to the
 * reader, waiting on the future it returns. The screen is shared by the suite, while the reader
 * and the list of windows are new for each test. The last tests need no screen: they check the
 * enlarging factor and that Leptonica stays quiet on standard error.
 */
#include "Platform/Linux/TesseractTextRecognizer.h"

#include "Platform/Linux/XcbScreenGrab.h"
#include "tests/Platform/Screen/ReadablePictures.h"
#include "tests/Platform/Screen/ScreenDisplay.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

namespace {
// Processes events while it waits, for up to 60 seconds, so that work queued to this thread can
// still run.
template <class T> T waitFor(QFuture<T> future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}

} // namespace

// Pictures are shown on an Xvfb screen, captured, cropped and read, as the text
// extractor does; nothing is written to disk on the way.
class TesseractTextRecognizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        display = new ScreenDisplay(QSize(1280, 800));
        if (!display->start()) {
            // The reason is copied before the display goes; the null pointer then tells SetUp that
            // there is no screen.
            skipReason = display->error();
            delete display;
            display = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
    }
    void SetUp() override
    {
        if (!display) KW_UNAVAILABLE() << skipReason.constData();
        reader = std::make_shared<TesseractTextRecognizer>();
    }
    void TearDown() override
    {
        // Without a display nothing was shown, so the list is empty and the null pointer is not
        // used.
        for (quint32 w : windows)
            display->destroyWindow(w);
    }

    // Shows the picture at `where`, captures the screen and crops that rectangle.
    QImage showAndCrop(const QRect& where, const QImage& picture)
    {
        // Recorded before the capture, so TearDown removes the window even if the capture gives
        // nothing.
        windows.append(display->pictureWindow(where, picture));
        XcbScreenGrab grab(display->display());
        const auto outcome = grab.capture(grab.monitorTargets(), {});
        if (outcome.shots.isEmpty()) return {};
        // The one screen starts at (0, 0) with scale 1, so root coordinates are also image
        // coordinates.
        return outcome.shots[0].image.copy(where);
    }

    static inline ScreenDisplay* display = nullptr;
    static inline QByteArray skipReason;
    std::shared_ptr<TesseractTextRecognizer> reader;
    QList<quint32> windows;
};

TEST_F(TesseractTextRecognizerTest, textOnScreenIsReadInLines)
{
    const QImage crop = showAndCrop(
        QRect(200, 300, 600, 200), textPicture(QSize(600, 200), {"Kettlewing reads", "the screen 2026"}, 28));
    ASSERT_FALSE(crop.isNull());

    // The first flag keeps line breaks, the second asks for codes. With breaks kept, the two drawn
    // lines come back joined by a newline and counted as 2.
    const auto kept = waitFor(reader->read(crop, true, false));
    ASSERT_FALSE(kept.failed) << kept.error.toStdString();
    EXPECT_EQ(kept.result.text, QStringLiteral("Kettlewing reads\nthe screen 2026"));
    EXPECT_EQ(kept.result.lines, 2);
    EXPECT_TRUE(kept.result.codes.isEmpty());

    // A cooled engine is made again for the next read.
    reader->coolDown();
    // Without line breaks the same picture gives one line, joined by a space.
    const auto joined = waitFor(reader->read(crop, false, false));
    EXPECT_EQ(joined.result.text, QStringLiteral("Kettlewing reads the screen 2026"));
    EXPECT_EQ(joined.result.lines, 1);

    EXPECT_EQ(waitFor(reader->lines(crop)), QStringList({"Kettlewing reads", "the screen 2026"}));
}

TEST_F(TesseractTextRecognizerTest, smallInterfaceTextIsRead)
{
    // Text of 13 pixels, about the size of a button's label, must survive the way through the
    // screen.
    const QImage crop =
        showAndCrop(QRect(40, 40, 240, 40), textPicture(QSize(240, 40), {"Save changes"}, 13));
    const auto read = waitFor(reader->read(crop, true, false));
    ASSERT_FALSE(read.failed);
    EXPECT_EQ(read.result.text, QStringLiteral("Save changes"));
}

TEST_F(TesseractTextRecognizerTest, aQrCodeOnScreenIsReadButAddsNoText)
{
    const std::string payload = "https://kettlewing.example/q?id=42";
    const QImage crop = showAndCrop(QRect(500, 200, 240, 240), qrCode(payload, 240, 2));
    ASSERT_FALSE(crop.isNull());

    const auto withCodes = waitFor(reader->read(crop, true, true));
    ASSERT_FALSE(withCodes.failed);
    EXPECT_EQ(withCodes.result.codes, QStringList({QString::fromStdString(payload)}));
    // The code's black modules must not be taken for letters, so text and line count stay empty
    // beside the found payload.
    EXPECT_EQ(withCodes.result.text, QString());
    EXPECT_EQ(withCodes.result.lines, 0);

    // The same crop without the codes flag must not report the payload.
    const auto withoutCodes = waitFor(reader->read(crop, true, false));
    EXPECT_TRUE(withoutCodes.result.codes.isEmpty());
    EXPECT_EQ(withoutCodes.result.lines, 0);
}

TEST_F(TesseractTextRecognizerTest, theSameCodeTwiceGivesItsPayloadOnce)
{
    QImage twice(560, 260, QImage::Format_RGB32);
    twice.fill(Qt::white);
    {
        // The painter has to end before the picture is used, hence the block.
        QPainter painter(&twice);
        const QImage code = qrCode("same", 240, 2);
        painter.drawImage(10, 10, code);
        // The codes cover x 10 to 249 and 300 to 539, so white separates them.
        painter.drawImage(300, 10, code);
    }
    const QImage crop = showAndCrop(QRect(100, 400, 560, 260), twice);
    EXPECT_EQ(waitFor(reader->read(crop, true, true)).result.codes, QStringList({"same"}));
}

TEST_F(TesseractTextRecognizerTest, aBlankPictureGivesNothing)
{
    QImage blank(300, 100, QImage::Format_RGB32);
    blank.fill(QColor(240, 240, 240));
    // Goes straight to the reader, with no window. Finding nothing is a success with a default
    // result, not a failure.
    const auto read = waitFor(reader->read(blank, true, true));
    ASSERT_FALSE(read.failed);
    EXPECT_EQ(read.result, TextReader::Result());
    EXPECT_TRUE(waitFor(reader->lines(blank)).isEmpty());
}

TEST_F(TesseractTextRecognizerTest, missingLanguageDataFailsTheReadButNotLines)
{
    // With no language data in that folder the engine cannot start. read() reports this through
    // failed and error, while lines() has no such channel and gives an empty list.
    auto nowhere = std::make_shared<TesseractTextRecognizer>("/nonexistent-tessdata", "eng");
    const QImage picture = textPicture(QSize(200, 60), {"text"}, 20);
    const auto read = waitFor(nowhere->read(picture, true, true));
    EXPECT_TRUE(read.failed);
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_TRUE(waitFor(nowhere->lines(picture)).isEmpty());
}

TEST(TesseractUpscaleTest, smallPicturesAreEnlarged)
{
    // This and the next size are those of the crops in the interface text and two-line tests
    // above. Large pictures stay as they are, and an empty size gives 1.
    EXPECT_EQ(TesseractTextRecognizer::upscaleFactor(QSize(240, 40)), 3);
    EXPECT_EQ(TesseractTextRecognizer::upscaleFactor(QSize(600, 200)), 2);
    EXPECT_EQ(TesseractTextRecognizer::upscaleFactor(QSize(3000, 2000)), 1);
    EXPECT_EQ(TesseractTextRecognizer::upscaleFactor(QSize(0, 0)), 1);
}

// Leptonica's own complaints ("Error in boxClipToRectangle: box outside rectangle", from
// Tesseract's layout of some screen crops) went to standard error; what matters comes back in
// the result. The library's message path is tried directly: no picture triggers it reliably.
TEST(TesseractQuietTest, leptonicaPrintsNothingOnStandardErrorOnceTheEngineIsMade)
{
    // mkstemp writes the real name over the X's, so this must be a writable array. The file is
    // unlinked at once and lives on through its descriptor.
    char path[] = "/tmp/kw-tesseract-stderr-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    // Text still buffered from before belongs to the real standard error, so it is flushed before
    // the switch.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    // Made after the switch, so output from making the engine is caught too. No ASSERT may stand
    // before the switch back, since its early return would leave standard error pointing at the
    // file.
    TesseractTextRecognizer reader;
    (void)reader.recognize(textPicture(QSize(60, 20), {"ab"}, 12), TextRecognizer::Level::fast, false);
    // A box at (500, 500) lies wholly outside 100 x 100, which makes Leptonica complain and return
    // null.
    BOX* outside = boxCreate(500, 500, 10, 10);
    BOX* clipped = boxClipToRectangle(outside, 100, 100);
    boxDestroy(&outside);
    // Flushed while descriptor 2 is still the file, so that buffered complaints land there.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(clipped, nullptr) << "the box lies outside the rectangle";
    QByteArray printed(4096, '\0');
    // pread reads from offset 0, although the writes have moved the file position to the end.
    const ssize_t n = ::pread(file, printed.data(), printed.size(), 0);
    ::close(file);
    // Cuts the zero filling, so isEmpty() tells whether something was printed.
    printed.truncate(int(qMax<ssize_t>(n, 0)));
    EXPECT_TRUE(printed.isEmpty()) << printed.constData();
}
