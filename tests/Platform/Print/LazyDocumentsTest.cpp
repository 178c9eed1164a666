#include "Platform/Linux/LazyDocuments.h"

#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Linux/EngineModule.h"
#include "Platform/Linux/LazySound.h"
#include "Platform/Platform.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <dlfcn.h>
#include <gtest/gtest.h>

// The document engine is built beside the tests, as it is beside the program; the app links
// none of its libraries and loads it at the first use.
namespace {
QByteArray twoPages()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("one"));
    writer.newPage();
    painter.drawText(100, 100, QStringLiteral("two"));
    painter.end();
    return out.data();
}

TEST(LazyDocuments, theModuleBesideTheProgramJoinsAndDrawsPages)
{
    LazyPdfAssembler assembler;
    const auto joined = assembler.assemble({twoPages(), "not a pdf", twoPages()});
    EXPECT_EQ(joined.pages, 4);
    EXPECT_EQ(joined.unreadable, std::vector<size_t>{1});

    const auto render = DocumentEngine::pdfPageRenderer();
    ASSERT_NE(render, nullptr);
    QSizeF natural;
    const QImage page = render(
        joined.pdf, 3, [](QSizeF) { return QSize(60, 80); }, natural);
    EXPECT_EQ(page.size(), QSize(60, 80));
    EXPECT_FALSE(natural.isEmpty());
    EXPECT_TRUE(render(
                    joined.pdf, 4, [](QSizeF) { return QSize(60, 80); }, natural)
                    .isNull());
}

TEST(LazyDocuments, aMissingModuleRefusesEveryJobInWords)
{
    LazyPrinting printing("/nonexistent/libKettlewingDocumentEngine.so");
    EXPECT_EQ(printing.defaultPrinter(), std::nullopt);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(printing.submit(PrintJob{twoPages(), QStringLiteral("t"), {}, 1, {}, {}, {}, {}}),
                  QStringLiteral("Printing is not available on this system."));

    LazyPdfAssembler assembler("/nonexistent/libKettlewingDocumentEngine.so");
    const auto joined = assembler.assemble({twoPages()});
    EXPECT_EQ(joined.pages, 0);
    EXPECT_EQ(joined.unreadable, std::vector<size_t>{0});

    // No dialog is shown, and the caller is told why; no printer names a paper.
    LazyPrintDialog dialog("/nonexistent/libKettlewingDocumentEngine.so");
    for (int i = 0; i < 2; ++i) {
        const PrintDialog::Answer answer = dialog.ask(QStringLiteral("Office"), nullptr);
        EXPECT_EQ(answer.outcome, PrintDialog::Outcome::Failed);
        EXPECT_EQ(answer.why, QStringLiteral("The print dialog is not available on this system."));
        EXPECT_EQ(dialog.defaultPageSize(), std::nullopt);
    }
}

// Whether the sound engine beside the program is mapped into this process.
bool soundEngineLoaded()
{
    const auto module = EngineModule::besideProgram(LazySound::moduleName);
    void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// Before any LazySound test: nothing here may have loaded the engine yet.
TEST(Sound, theUnavailableServicePlaysNothing)
{
    ASSERT_FALSE(soundEngineLoaded()) << "a test before this one loaded the sound engine";
    auto log = std::make_shared<FakeSystemLog>();
    Platform::install<SystemLog>(log);
    // What a tool gets when no sound service was installed.
    Platform::get<Sound>().play(QStringLiteral("complete"));
    Sound::unavailable()->play(QStringLiteral("complete"));
    EXPECT_FALSE(soundEngineLoaded());
    EXPECT_TRUE(log->lines.isEmpty()) << log->lines.join(u'\n').toStdString();
    Platform::reset();
}

TEST(LazySound, playsThroughTheModuleAndStaysQuietWithoutIt)
{
    auto log = std::make_shared<FakeSystemLog>();
    Platform::install<SystemLog>(log);
    // A missing module is looked for once: one line in the log, however many sounds follow.
    LazySound missing("/nonexistent/libKettlewingSoundEngine.so");
    missing.play(QStringLiteral("complete"));
    missing.play(QStringLiteral("complete"));
    ASSERT_EQ(log->lines.size(), 1) << log->lines.join(u'\n').toStdString();
    EXPECT_TRUE(log->lines[0].contains(QStringLiteral("sound engine not loaded")))
        << log->lines[0].toStdString();

    // The engine beside the program is mapped at the first sound, not before, and plays without
    // a word in the log though the machine has no sound device.
    LazySound beside;
    EXPECT_FALSE(soundEngineLoaded());
    beside.play(QStringLiteral("complete"));
    EXPECT_TRUE(soundEngineLoaded());
    beside.play(QStringLiteral("complete"));
    EXPECT_EQ(log->lines.size(), 1) << log->lines.join(u'\n').toStdString();
    Platform::reset();
}
} // namespace
