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
