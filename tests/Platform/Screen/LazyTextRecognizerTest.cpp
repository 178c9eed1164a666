#include "Platform/Linux/LazyTextRecognizer.h"

#include <QImage>
#include <gtest/gtest.h>

// The engine module is built beside the test, as it is beside the program.
TEST(LazyTextRecognizerTest, loadsTheEngineModuleAtTheFirstRead)
{
    LazyTextRecognizer reader;
    QImage blank(200, 80, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto found = reader.recognize(blank, TextRecognizer::Level::fast, true);
    EXPECT_FALSE(found.failed) << found.error.toStdString();
    EXPECT_TRUE(found.pieces.empty());
}

TEST(LazyTextRecognizerTest, aMissingModuleFailsEveryReadWithAMessage)
{
    LazyTextRecognizer reader("/nonexistent/libKettlewingTextEngine.so");
    reader.warmUp();
    QImage blank(10, 10, QImage::Format_RGB32);
    for (int i = 0; i < 2; ++i) {
        const auto found = reader.recognize(blank, TextRecognizer::Level::accurate, false);
        EXPECT_TRUE(found.failed);
        EXPECT_EQ(found.error, QStringLiteral("Text recognition is not available on this system."));
    }
}
