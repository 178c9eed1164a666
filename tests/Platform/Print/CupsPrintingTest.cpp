// The CUPS backend against a print server of the test's own (PrivateCupsd.h): a whole PDF
// printed through a cups-pdf queue, and a refusal named.
#include "Platform/Linux/CupsPrinting.h"

#include "tests/Platform/Print/PdfOfPages.h"
#include "tests/Platform/Print/PrivateCupsd.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {
class CupsPrintingTest : public WithPrivateCupsd<CupsPrintingTest> {};
} // namespace

TEST_F(CupsPrintingTest, shouldSendTheWholePdfToTheDefaultPrinter)
{
    CupsPrinting printing;
    EXPECT_EQ(printing.defaultPrinter(), QStringLiteral("kwpdf"));
    PrintJob job;
    job.pdf = pdfOfPages(3);
    job.title = QStringLiteral("3 files from Kettlewing");
    ASSERT_EQ(printing.submit(job), std::nullopt);
    const QStringList out = cupsd.waitForJobs(1);
    ASSERT_EQ(out.size(), 1) << cupsd.log().toStdString();
    EXPECT_EQ(PrivateCupsd::pdfinfoPages(out.front()), 3) << cupsd.log().toStdString();
    EXPECT_EQ(cupsd.log().count("Job completed."), 1) << cupsd.log().toStdString();
}

TEST_F(CupsPrintingTest, shouldSayWhyAJobWasRefused)
{
    CupsPrinting printing;
    PrintJob job;
    job.pdf = pdfOfPages(1);
    job.printer = QStringLiteral("no-such-printer");
    const auto refused = printing.submit(job);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("The printer took no job"))) << refused->toStdString();
}

TEST_F(CupsPrintingTest, shouldPrintOnThePaperChosen)
{
    // The queue's own paper is A4; the pages are A4 as well, so only the job's paper changes it.
    CupsPrinting printing;
    const qsizetype before = cupsd.log().count("Job completed.");
    PrintJob job;
    job.pdf = pdfOfPages(1);
    job.title = QStringLiteral("letter");
    job.paper = QPageSize(QPageSize::Letter);
    ASSERT_EQ(printing.submit(job), std::nullopt);
    const QStringList out = cupsd.waitForJobs(int(before) + 1);
    QString letter;
    for (const QString& pdf : out)
        if (pdf.contains(QStringLiteral("letter"))) letter = pdf;
    ASSERT_FALSE(letter.isEmpty()) << out.join('\n').toStdString() << cupsd.log().toStdString();
    EXPECT_EQ(PrivateCupsd::pdfinfoPageSize(letter), QSizeF(612, 792)) << cupsd.log().toStdString();
}
