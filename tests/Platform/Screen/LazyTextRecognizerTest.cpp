#include "Platform/Linux/LazyTextRecognizer.h"

#include "Platform/Linux/EngineModule.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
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

namespace {
// Resident kilobytes of the read-only mappings of the libraries whose file names contain `name`.
long residentReadOnlyKb(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    long total = 0;
    bool counting = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.endsWith(':')) {
            // A mapping's header: "start-end perms offset dev inode [path]".
            counting = fields.size() >= 6 && fields[5].contains(name) && !fields[1].contains('w');
        } else if (counting && line.startsWith("Rss:")) {
            total += fields.value(1).toLong();
        }
    }
    return total;
}
} // namespace

TEST(LazyTextRecognizerTest, aCooledEngineGivesTheCodePagesOfItsLibrariesBack)
{
    // A copy of the module of its own, whose pages no test beside this one touches.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("libKettlewingTextEngineCooled.so"));
    ASSERT_TRUE(QFile::copy(
        QString::fromStdString(EngineModule::besideProgram(LazyTextRecognizer::moduleName).string()), copy));
    LazyTextRecognizer reader(copy.toStdString());
    QImage blank(200, 80, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_FALSE(reader.recognize(blank, TextRecognizer::Level::accurate, true).failed);
    const long before = residentReadOnlyKb("libKettlewingTextEngineCooled");
    ASSERT_GT(before, 16) << "the module's code was not read in";

    reader.coolDown();
    const long after = residentReadOnlyKb("libKettlewingTextEngineCooled");
    EXPECT_LT(after, before / 4) << "before " << before << " KiB, after " << after << " KiB";

    // The pages come back when the engine is used again.
    EXPECT_FALSE(reader.recognize(blank, TextRecognizer::Level::fast, false).failed);
}

TEST(LazyTextRecognizerTest, anEngineNeverLoadedHasNoPagesToGiveBack)
{
    EXPECT_EQ(EngineModule::releasePages("/nonexistent/libKettlewingTextEngine.so"), 0u);
    LazyTextRecognizer reader("/nonexistent/libKettlewingTextEngine.so");
    reader.coolDown();
    EXPECT_TRUE(
        reader.recognize(QImage(4, 4, QImage::Format_RGB32), TextRecognizer::Level::fast, false).failed);
}
