#include "Platform/Linux/CupsPrinting.h"
#include "tests/Platform/Print/PdfOfPages.h"
#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
} // namespace

TEST(QpdfAssembler, shouldJoinReadableDocumentsInOrderAndSetAsideLockedAndBrokenOnes)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        << "qpdf is in scripts/packages.txt";
    QpdfAssembler assembler;
    const auto joined =
        assembler.assemble({pdfOfPages(2), QByteArray("not a pdf"), lockedPdf(pdfOfPages(4)), pdfOfPages(1)});
    EXPECT_EQ(joined.pages, 3);
    EXPECT_EQ(joined.unreadable, std::vector<size_t>{1});
    EXPECT_EQ(joined.locked, std::vector<size_t>{2});
    ASSERT_FALSE(joined.pdf.isEmpty());
    EXPECT_EQ(assembler.assemble({joined.pdf}).pages, 3) << "the joined document reads back";

    const auto nothing = assembler.assemble({QByteArray()});
    EXPECT_EQ(nothing.pages, 0);
    EXPECT_TRUE(nothing.pdf.isEmpty());
}

// A document whose pages fail to copy part-way is left out whole: its pages added so far are
// taken back, and its source stays alive until the writer has copied what it still refers to
// (the sanitizer build reads freed memory here if it doesn't).
TEST(QpdfAssembler, shouldLeaveOutWholeADocumentThatFailsPartWay)
{
    struct Case {
        const char* what;
        size_t document, page; // where adding fails
        int pages;
        std::vector<size_t> unreadable;
    } cases[] = {
        {"middle document, third page", 1, 2, 2 + 1, {1}},
        {"first document, second page", 0, 1, 4 + 1, {0}},
        {"last document, first page", 2, 0, 2 + 4, {2}},
    };
    for (const Case& c : cases) {
        QpdfAssembler assembler([&](size_t document, size_t page) {
            if (document == c.document && page == c.page) throw std::runtime_error("injected");
        });
        const auto joined = assembler.assemble({pdfOfPages(2), pdfOfPages(4), pdfOfPages(1)});
        EXPECT_EQ(joined.pages, c.pages) << c.what;
        EXPECT_EQ(joined.unreadable, c.unreadable) << c.what;
        ASSERT_FALSE(joined.pdf.isEmpty()) << c.what;
        // What was written holds just the pages counted, each a page of the documents kept.
        EXPECT_EQ(QpdfAssembler().assemble({joined.pdf}).pages, c.pages) << c.what;
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {"-", "-"});
        text.write(joined.pdf);
        text.closeWriteChannel();
        ASSERT_TRUE(text.waitForFinished(10000)) << c.what;
        const QString words = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        EXPECT_EQ(words.count(QStringLiteral("page")), c.pages) << c.what << ": " << words.toStdString();
        EXPECT_EQ(words.contains(QStringLiteral("page 4")), c.document != 1) << c.what;
    }
}
