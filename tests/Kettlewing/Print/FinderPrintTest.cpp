// Printing from the file manager over a fake print system and the real PDF joiner.
#include "Kettlewing/Print/FinderPrint.h"

#include "Kettlewing/Print/PrintTool.h"
#include "Platform/Fake/FakeAppCatalog.h"
#include "Platform/Fake/FakePrintDialog.h"
#include "Platform/Fake/FakePrinting.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/CupsPrinting.h"
#include "Platform/Linux/LazyDocuments.h"
#include "Platform/Linux/PopplerPdfPages.h"
#include "Platform/Linux/QtImageDecoder.h"
#include "Platform/Platform.h"
#include "tests/Platform/Print/PdfOfPages.h"
#include "tests/Platform/Print/PrivateCupsd.h"
#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Joins the one document with nothing else, because the joiner reports the number of pages it put
// together.
int pagesOf(const QByteArray& pdf)
{
    return QpdfAssembler().assemble({pdf}).pages;
}

// FinderPrint::print finds its services through Platform and talks to the user and to other
// applications through FinderPrint::hooks(). The fixture fills both: the fakes record into
// printing->jobs, questions, alerts and opened, while the PDF joiner and the image decoder are the
// real ones. Both places are global, so each test sets them up anew and puts them back.
class FinderPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(prefs);
        Platform::install<Printing>(printing);
        Platform::install<PrintDialog>(printDialog);
        // In order: printer, copies, first page, last page, output file, paper and orientation.
        // Pages 0 to 0 mean all of them. Two copies mark a job that went through the dialog.
        printDialog->answer.settings = {QStringLiteral("Office"), 2, 0, 0, {}, {}, {}};
        Platform::install<PdfAssembler>(std::make_shared<QpdfAssembler>());
        Platform::install<ImageDecoder>(std::make_shared<QtImageDecoder>());
        // The hooks are global, so they are kept before being overwritten; TearDown puts them
        // back.
        saved = FinderPrint::hooks();
        FinderPrint::Hooks& h = FinderPrint::hooks();
        // answer is read when the question is put, so a test can change it between two calls of
        // print.
        h.confirm = [this](const QString& title, const QString& message) {
            questions << title + " / " + message;
            return answer;
        };
        h.alert = [this](const QString& message, const QString& info) { alerts << message + " / " + info; };
        // Decides by the extension alone. A type without an application gives nullopt, and its
        // file can then be neither printed nor handed on.
        h.appFor = [](const fs::path& file) -> std::optional<QString> {
            if (file.extension() == ".docx") return QStringLiteral("org.example.Writer");
            if (file.extension() == ".pdf") return QStringLiteral("org.example.Viewer");
            return std::nullopt;
        };
        // nullopt means that the application took the files; a string would be the reason why it
        // didn't.
        h.openWith = [this](const QString& app, const QStringList& uris) -> std::optional<QString> {
            opened.emplace_back(app, uris);
            return std::nullopt;
        };
        folder = TestEnvironment::freshFolder("print");
    }
    void TearDown() override
    {
        FinderPrint::hooks() = saved;
        Platform::reset();
    }
    // The single byte "x" is enough for files that are judged by their name. The stream is a
    // temporary, closed at the end of its statement, so the bytes are written by the time the path
    // is returned.
    fs::path file(const std::string& name, const QByteArray& bytes = "x")
    {
        const fs::path p = folder / name;
        std::ofstream(p, std::ios::binary).write(bytes.constData(), bytes.size());
        return p;
    }
    // QImage picks the format from the name's extension. The paper tests expect the 40 × 30 size
    // back as the size of the picture's page.
    fs::path picture(const std::string& name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        const fs::path p = folder / name;
        image.save(QString::fromStdString(p.string()));
        return p;
    }

    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakePrinting> printing = std::make_shared<FakePrinting>();
    std::shared_ptr<FakePrintDialog> printDialog = std::make_shared<FakePrintDialog>();
    FinderPrint::Hooks saved;
    fs::path folder;
    bool answer = true;
    QStringList questions, alerts;
    std::vector<std::pair<QString, QStringList>> opened;
};
} // namespace

TEST_F(FinderPrintTest, shouldJoinPdfPictureAndTextIntoOneJobInTheirOrder)
{
    FinderPrint::print({file("a.pdf", pdfOfPages(3)), picture("b.png"), file("c.txt", "hello\nworld\n")},
                       false);
    ASSERT_EQ(printing->jobs.size(), 1u);
    const PrintJob& job = printing->jobs[0];
    EXPECT_EQ(job.title, "3 files from Kettlewing");
    // Three pages of the PDF, one for the picture and one for the text.
    EXPECT_EQ(pagesOf(job.pdf), 5);
    EXPECT_EQ(job.printer, "Office");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    EXPECT_TRUE(questions.isEmpty());

    printing->jobs.clear();
    FinderPrint::print({file("one.pdf", pdfOfPages(2))}, false);
    ASSERT_EQ(printing->jobs.size(), 1u);
    // A single file gives the job its own name; several give a count.
    EXPECT_EQ(printing->jobs[0].title, "one.pdf");

    // BMP, which the resizer's engine can't read, is a picture here too.
    printing->jobs.clear();
    const fs::path bmp = picture("scan.bmp");
    QFile written(QString::fromStdString(bmp.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // BMP files begin with these two letters. Without this check a save that failed or wrote
    // another format could go unnoticed.
    ASSERT_EQ(written.read(2), "BM");
    FinderPrint::print({bmp}, false);
    ASSERT_EQ(printing->jobs.size(), 1u);
    EXPECT_EQ(pagesOf(printing->jobs[0].pdf), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

TEST_F(FinderPrintTest, shouldAskBeforeMoreFilesThanTheThresholdOnlyWithoutTheDialog)
{
    std::vector<fs::path> five, six;
    // Nothing is stored for the threshold, so it is the default 5: five files go straight through,
    // and the sixth brings the question.
    for (int i = 0; i < 6; ++i) {
        const fs::path p = file("t" + std::to_string(i) + ".txt", "text");
        if (i < 5) five.push_back(p);
        six.push_back(p);
    }
    FinderPrint::print(five, false);
    EXPECT_TRUE(questions.isEmpty());
    FinderPrint::print(six, false);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Print 6 files? / They'll go to Office.");
    FinderPrint::print(six, true);
    EXPECT_EQ(questions.size(), 1) << "the dialog never asks first";
    EXPECT_EQ(printDialog->asked.size(), 1);
    // Two copies come from the dialog's answer set in SetUp.
    EXPECT_EQ(printing->jobs.back().copies, 2);

    // Cancelled: nothing printed, nothing sent, no alert.
    answer = false;
    const size_t jobs = printing->jobs.size();
    // Five text files alone would stay within the threshold; the document for Writer makes six.
    // Refusing stops both the printing and the handing on.
    FinderPrint::print({six[0], six[1], six[2], six[3], six[4], file("w.docx")}, false);
    EXPECT_EQ(questions.size(), 2) << "files for other apps count too";
    EXPECT_EQ(printing->jobs.size(), jobs);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(FinderPrintTest, shouldNameWhatCantBePrintedAndHandOtherDocumentsOn)
{
    fs::create_directory(folder / "Folder");
    // Five items can't be printed: three are named and the rest counted, in the way
    // FinderPrint::list does it.
    FinderPrint::print({folder / "Folder", file("a.zip"), file("b.AppImage"), file("c.iso"), file("d.7z")},
                       false);
    ASSERT_EQ(alerts.size(), 1) << alerts.join('\n').toStdString();
    EXPECT_EQ(alerts[0].toStdString(),
              "Nothing to print / Folder, a.zip, b.AppImage and 2 more can't be printed.");
    EXPECT_TRUE(printing->jobs.empty());

    alerts.clear();
    // The four items go three ways: both .docx files to Writer in one request, the text into the
    // job, and the last one into the alert.
    FinderPrint::print({file("w1.docx"), file("r.txt", "r"), file("w2.docx"), file("x.unknownthing")}, false);
    ASSERT_EQ(opened.size(), 1u) << "one request per application, its files in order";
    EXPECT_EQ(opened[0].first, "org.example.Writer");
    ASSERT_EQ(opened[0].second.size(), 2);
    EXPECT_TRUE(opened[0].second[0].endsWith("w1.docx"));
    EXPECT_EQ(printing->jobs.size(), 1u);
    EXPECT_EQ(alerts, QStringList{"Some items weren't printed / x.unknownthing can't be printed."});
}

// What the items of one row are made of.
enum class Made { pdf, brokenPdf, lockedPdf, text, picture, brokenPicture, gone, archive };

// Items are created in the order given, which is also the order the alert must keep. When title is
// null no job is expected, and pages is not looked at.
struct LeftOutCase {
    const char* what;
    std::vector<std::pair<std::string, Made>> items;
    bool pdfApp;       // whether an application opens PDFs
    const char* title; // of the one job; none: no job
    int pages;
    QStringList alerts;
    QStringList opened; // names of the files handed to the PDF application
};

// Items that turn out unprintable only when read are named, never counted as printed.
TEST_F(FinderPrintTest, shouldNameWhatCantBeReadAndCountOnlyWhatWasJoined)
{
    // In the first row one file of three survives, so the job is called good.pdf and has its 2
    // pages. In the fourth the locked PDF goes to the Viewer application, leaving one text page
    // and two PDF pages under the title "2 files from Kettlewing".
    const std::vector<LeftOutCase> cases = {
        {"an unreadable file and a broken PDF beside a good one",
         {{"gone.txt", Made::gone}, {"good.pdf", Made::pdf}, {"broken.pdf", Made::brokenPdf}},
         true,
         "good.pdf",
         2,
         {"Some items weren't printed / gone.txt, broken.pdf can't be printed."},
         {}},
        {"names keep the order chosen, whenever they are found out",
         {{"broken.pdf", Made::brokenPdf},
          {"a.txt", Made::text},
          {"b.zip", Made::archive},
          {"c.png", Made::brokenPicture},
          {"d.png", Made::picture}},
         true,
         "2 files from Kettlewing",
         2,
         {"Some items weren't printed / broken.pdf, b.zip, c.png can't be printed."},
         {}},
        {"a locked PDF no application opens",
         {{"locked.pdf", Made::lockedPdf}, {"a.txt", Made::text}},
         false,
         "a.txt",
         1,
         {"Some items weren't printed / locked.pdf can't be printed."},
         {}},
        {"a locked PDF goes to its application and is not named",
         {{"locked.pdf", Made::lockedPdf}, {"a.txt", Made::text}, {"good.pdf", Made::pdf}},
         true,
         "2 files from Kettlewing",
         3,
         {},
         {"locked.pdf"}},
        {"nothing readable at all",
         {{"gone.txt", Made::gone}, {"broken.pdf", Made::brokenPdf}, {"c.png", Made::brokenPicture}},
         true,
         nullptr,
         0,
         {"Nothing to print / gone.txt, broken.pdf, c.png can't be printed."},
         {}},
    };
    // The four pages inside would show in the page count if a locked file were joined after all.
    const QByteArray locked = lockedPdf(pdfOfPages(4));
    for (const LeftOutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Names come back in later rows, and create_symlink throws when the name is already taken,
        // so each row starts in an empty folder.
        folder = TestEnvironment::freshFolder("print");
        printing->jobs.clear();
        alerts.clear();
        opened.clear();
        // Replaces the fixture's hook for this row, as the row decides whether anything opens
        // PDFs. Without an application a locked PDF has nowhere to go and is named in the alert.
        FinderPrint::hooks().appFor = [&c](const fs::path& file) -> std::optional<QString> {
            if (c.pdfApp && file.extension() == ".pdf") return QStringLiteral("org.example.Viewer");
            return std::nullopt;
        };
        std::vector<fs::path> items;
        for (const auto& [name, made] : c.items) {
            switch (made) {
            case Made::pdf:
                items.push_back(file(name, pdfOfPages(2)));
                break;
            case Made::brokenPdf:
                // The header is a PDF's but nothing valid follows, so the fault comes out when the
                // file is read and not from its name.
                items.push_back(file(name, "%PDF-1.4 not really"));
                break;
            case Made::lockedPdf:
                items.push_back(file(name, locked));
                break;
            case Made::text:
                items.push_back(file(name, "text"));
                break;
            case Made::picture:
                items.push_back(picture(name));
                break;
            case Made::brokenPicture:
                items.push_back(file(name, "not a picture"));
                break;
            case Made::gone:
                // A link to nothing: no one, root included, can read it.
                fs::create_symlink(folder / "nowhere", folder / name);
                items.push_back(folder / name);
                break;
            case Made::archive:
                items.push_back(file(name));
                break;
            }
        }
        FinderPrint::print(items, false);

        if (c.title) {
            ASSERT_EQ(printing->jobs.size(), 1u);
            EXPECT_EQ(printing->jobs[0].title.toStdString(), c.title);
            EXPECT_EQ(pagesOf(printing->jobs[0].pdf), c.pages);
        } else {
            EXPECT_TRUE(printing->jobs.empty());
        }
        EXPECT_EQ(alerts, c.alerts) << alerts.join('\n').toStdString();
        QStringList openedNames;
        for (const auto& [app, uris] : opened) {
            EXPECT_EQ(app, "org.example.Viewer");
            // The application is given URIs, so the plain file name is taken out through QUrl.
            for (const QString& uri : uris)
                openedNames << QUrl(uri).fileName();
        }
        EXPECT_EQ(openedNames, c.opened);
    }
}

TEST_F(FinderPrintTest, shouldSayWhenThePrinterRefusesAndClampTheStoredThreshold)
{
    printing->refusal = QStringLiteral("The printer took no job: offline");
    FinderPrint::print({file("a.txt", "a")}, false);
    EXPECT_EQ(alerts, QStringList{"Couldn't print / The printer took no job: offline"});

    // The stored number is bounded to 1 to 100: -4 and 0 read as 1, 100000 as 100, and 7 stays as
    // it is.
    for (const auto& [stored, read] :
         std::vector<std::pair<qint64, int>>{{-4, 1}, {0, 1}, {7, 7}, {100000, 100}}) {
        prefs->setInteger(QStringLiteral("print.askOver"), stored);
        EXPECT_EQ(FinderPrint::askOver(), read) << stored;
    }
    // A stored null is no number and gives the default.
    prefs->setValue(QStringLiteral("print.askOver"), QJsonValue());
    EXPECT_EQ(FinderPrint::askOver(), 5);
}

namespace {
// No library can be loaded from this path, which makes LazyPrintDialog answer without its engine.
const char* const missingEngine = "/nonexistent/libKettlewingDocumentEngine.so";

// For a row with printed false the test stops after the alerts, so printer, copies and pages play
// no part in it. An empty pages means the whole document.
struct DialogCase {
    const char* what;
    std::optional<QString> defaultPrinter;
    PrintDialog::Answer answer;
    bool engineMissing; // the real dialog, from a document engine that isn't there
    // The job sent, if any.
    bool printed;
    QString printer;
    int copies;
    QString pages;
    QStringList alerts;
};
} // namespace

// Print… sends the job only as the dialog set it up, and only when it was printed from.
TEST_F(FinderPrintTest, shouldPrintAsTheDialogChoseAndNothingWhenItWasClosedOrMissing)
{
    using O = PrintDialog::Outcome;
    // A first page of 0 means every page, even with a last page of 5, and 0 copies become 1. Pages
    // 3 to 1 become "3-3". The cancelled and failed rows carry the same settings as the first, so
    // ignoring the outcome would send a job.
    const std::vector<DialogCase> cases = {
        {"a printer, copies and pages chosen",
         QStringLiteral("Office"),
         {O::Chosen, {QStringLiteral("Desk"), 3, 2, 4, {}, {}, {}}, {}},
         false,
         true,
         "Desk",
         3,
         "2-4",
         {}},
        {"every page, and no copies read as one",
         QStringLiteral("Office"),
         {O::Chosen, {QStringLiteral("Office"), 0, 0, 5, {}, {}, {}}, {}},
         false,
         true,
         "Office",
         1,
         "",
         {}},
        {"a last page before the first prints the first alone",
         QStringLiteral("Office"),
         {O::Chosen, {QStringLiteral("Office"), 1, 3, 1, {}, {}, {}}, {}},
         false,
         true,
         "Office",
         1,
         "3-3",
         {}},
        {"no default printer: the dialog opens on none",
         std::nullopt,
         {O::Chosen, {QStringLiteral("Desk"), 1, 0, 0, {}, {}, {}}, {}},
         false,
         true,
         "Desk",
         1,
         "",
         {}},
        {"cancelled: nothing printed, nothing said",
         QStringLiteral("Office"),
         {O::Cancelled, {QStringLiteral("Desk"), 3, 2, 4, {}, {}, {}}, {}},
         false,
         false,
         {},
         0,
         {},
         {}},
        {"no dialog shown: said, nothing printed",
         QStringLiteral("Office"),
         {O::Failed, {QStringLiteral("Desk"), 3, 2, 4, {}, {}, {}}, QStringLiteral("The dialog broke.")},
         false,
         false,
         {},
         0,
         {},
         {"Couldn't print / The dialog broke."}},
        {"the document engine missing: said, nothing printed",
         QStringLiteral("Office"),
         {},
         true,
         false,
         {},
         0,
         {},
         {"Couldn't print / The print dialog is not available on this system."}},
    };
    const std::vector<fs::path> items = {file("a.pdf", pdfOfPages(2)), file("b.txt", "b")};
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        printing->jobs.clear();
        printing->printer = c.defaultPrinter;
        alerts.clear();
        // A new dialog for each row, so that asked and parents hold this row's call alone.
        auto dialog = std::make_shared<FakePrintDialog>();
        dialog->answer = c.answer;
        if (c.engineMissing)
            Platform::install<PrintDialog>(std::make_shared<LazyPrintDialog>(missingEngine));
        else
            Platform::install<PrintDialog>(dialog);

        FinderPrint::print(items, true);

        if (!c.engineMissing) {
            // The dialog is opened on the default printer's name, or on an empty one when there is
            // none, and without a parent window.
            EXPECT_EQ(dialog->asked, QStringList{c.defaultPrinter.value_or(QString())});
            EXPECT_EQ(dialog->parents, std::vector<QWidget*>{nullptr});
        }
        EXPECT_EQ(alerts, c.alerts) << alerts.join('\n').toStdString();
        // Print… puts no question of its own, whatever the dialog answers.
        EXPECT_TRUE(questions.isEmpty());
        if (!c.printed) {
            EXPECT_TRUE(printing->jobs.empty());
            continue;
        }
        ASSERT_EQ(printing->jobs.size(), 1u);
        const PrintJob& job = printing->jobs[0];
        EXPECT_EQ(job.printer, c.printer);
        EXPECT_EQ(job.copies, c.copies);
        EXPECT_EQ(job.pageRanges, c.pages);
        EXPECT_EQ(job.title, "2 files from Kettlewing");
        // The document keeps all its pages, two and one, even when "2-4" was chosen: the choice
        // travels in pageRanges and is left to the printer.
        EXPECT_EQ(pagesOf(job.pdf), 3);
    }
}

namespace {
// Takes the page's own size, in points, from the last argument that renderPdfPage fills in. The
// image is of no interest, so it is asked for at 4 × 4 pixels. Pages count from 0.
QSizeF pageSizeOf(const QByteArray& pdf, int page)
{
    QSizeF natural;
    renderPdfPage(
        pdf, page, [](QSizeF) { return QSize(4, 4); }, natural);
    return natural;
}

// When engineMissing is set, the row's paper is not used, because the dialog that would report it
// is replaced by the lazy one.
struct PaperCase {
    const char* what;
    std::optional<QPageSize> paper; // the default printer's
    bool engineMissing;
    QSizeF textPage; // points
};
} // namespace

// Text is laid out on the default printer's paper, A4 when it names none; pictures keep theirs.
TEST_F(FinderPrintTest, shouldLayTextOnTheDefaultPrintersPaper)
{
    // Points are 1/72 inch: letter, 8.5 × 11 inches, gives 612 × 792, and legal, 14 inches high,
    // gives 1008.
    const std::vector<PaperCase> cases = {
        {"letter", QPageSize(QPageSize::Letter), false, {612, 792}},
        {"legal", QPageSize(QPageSize::Legal), false, {612, 1008}},
        {"none named: A4", std::nullopt, false, {595, 842}},
        {"the document engine missing: A4, and printed all the same", std::nullopt, true, {595, 842}},
    };
    const std::vector<fs::path> items = {file("a.txt", "a"), picture("b.png")};
    for (const PaperCase& c : cases) {
        SCOPED_TRACE(c.what);
        printing->jobs.clear();
        auto dialog = std::make_shared<FakePrintDialog>();
        dialog->pageSize = c.paper;
        if (c.engineMissing)
            Platform::install<PrintDialog>(std::make_shared<LazyPrintDialog>(missingEngine));
        else
            Platform::install<PrintDialog>(dialog);

        FinderPrint::print(items, false);

        ASSERT_EQ(printing->jobs.size(), 1u);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        // The dialog object is consulted for the printer's paper without being shown.
        EXPECT_TRUE(dialog->asked.isEmpty()) << "Print shows no dialog";
        const QSizeF text = pageSizeOf(printing->jobs[0].pdf, 0);
        // A4 is about 595.28 × 841.89 points, so a point of tolerance takes up the rounding.
        EXPECT_NEAR(text.width(), c.textPage.width(), 1);
        EXPECT_NEAR(text.height(), c.textPage.height(), 1);
        // One point for each pixel of the picture, whatever paper the text is laid on.
        EXPECT_EQ(pageSizeOf(printing->jobs[0].pdf, 1), QSizeF(40, 30));
    }
}

namespace {
// When chosen is empty the text goes on the default printer's paper, still turned as orientation
// says.
struct ChosenPaperCase {
    const char* what;
    std::optional<QPageSize> chosen; // in the dialog
    QPageLayout::Orientation orientation;
    QSizeF textPage; // points
};
} // namespace

// Print… prints on the paper the dialog chose, turned as it chose, and lays text out on it.
TEST_F(FinderPrintTest, shouldPrintOnThePaperTheDialogChoseAndLayTextOnIt)
{
    // No row chooses legal, so a text page of that size shows that the default paper was used.
    printDialog->pageSize = QPageSize(QPageSize::Legal);
    // A5 upright is 420 × 595 points and becomes 595 × 420 when turned. The default legal paper,
    // 612 × 1008, likewise becomes 1008 × 612.
    const std::vector<ChosenPaperCase> cases = {
        {"letter", QPageSize(QPageSize::Letter), QPageLayout::Portrait, {612, 792}},
        {"A5 turned", QPageSize(QPageSize::A5), QPageLayout::Landscape, {595, 420}},
        {"the default paper turned", std::nullopt, QPageLayout::Landscape, {1008, 612}},
        {"nothing chosen: the default paper", std::nullopt, QPageLayout::Portrait, {612, 1008}},
    };
    const std::vector<fs::path> items = {file("a.txt", "a"), picture("b.png"), file("c.pdf", pdfOfPages(1))};
    for (const ChosenPaperCase& c : cases) {
        SCOPED_TRACE(c.what);
        printing->jobs.clear();
        printDialog->answer.settings = {QStringLiteral("Office"), 1, 0, 0, {}, c.chosen, c.orientation};
        FinderPrint::print(items, true);
        ASSERT_EQ(printing->jobs.size(), 1u);
        const PrintJob& job = printing->jobs[0];
        // The job names a paper just when the dialog chose one. The default paper shapes the text
        // but is not written into the job, while the orientation is passed on in every row.
        EXPECT_EQ(job.paper.has_value(), c.chosen.has_value());
        if (job.paper && c.chosen) EXPECT_TRUE(job.paper->isEquivalentTo(*c.chosen));
        EXPECT_EQ(job.orientation, c.orientation);
        EXPECT_EQ(pagesOf(job.pdf), 3);
        const QSizeF text = pageSizeOf(job.pdf, 0);
        EXPECT_NEAR(text.width(), c.textPage.width(), 1);
        EXPECT_NEAR(text.height(), c.textPage.height(), 1);
        EXPECT_EQ(pageSizeOf(job.pdf, 1), QSizeF(40, 30)) << "a picture keeps its own size";
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    }

    // Print, without the dialog, leaves the paper to the printer.
    printing->jobs.clear();
    FinderPrint::print(items, false);
    ASSERT_EQ(printing->jobs.size(), 1u);
    EXPECT_FALSE(printing->jobs[0].paper);
    EXPECT_EQ(printing->jobs[0].orientation, QPageLayout::Portrait);
}

TEST_F(FinderPrintTest, shouldSayThereIsNoPrinterBeforeAskingOrSendingAnything)
{
    printing->printer = std::nullopt;
    std::vector<fs::path> many;
    // Six files are more than the threshold, so the question would appear if the printer were
    // looked for after it.
    for (int i = 0; i < 6; ++i)
        many.push_back(file("p" + std::to_string(i) + ".pdf", pdfOfPages(1)));
    // In the second list the .docx needs another application and not this printer, yet it isn't
    // handed on either: the whole request ends with one alert.
    for (const auto& items : {many, std::vector<fs::path>{file("a.txt", "a"), file("w.docx")}}) {
        alerts.clear();
        FinderPrint::print(items, false);
        EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
        EXPECT_EQ(alerts, QStringList{"Couldn't print / There's no printer."});
        EXPECT_TRUE(printing->jobs.empty());
        EXPECT_TRUE(opened.empty());
    }

    // Print… can still choose one, or a file.
    alerts.clear();
    // Here the printer comes from the dialog's answer, so having no default is no obstacle. Six
    // files bring no question on this path.
    FinderPrint::print(many, true);
    EXPECT_EQ(printing->jobs.size(), 1u);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

TEST_F(FinderPrintTest, shouldNameTheApplicationThatCouldntPrintAsItsMenuDoes)
{
    auto catalog = std::make_shared<FakeAppCatalog>();
    // This one id has a name. The hook below also gives out an id the catalogue doesn't know, for
    // the second half of the test.
    catalog->idNames.insert(QStringLiteral("org.example.Writer"), QStringLiteral("Writer"));
    Platform::install<AppCatalog>(catalog);
    FinderPrint::hooks().appFor = [](const fs::path& file) -> std::optional<QString> {
        return file.extension() == ".docx" ? QStringLiteral("org.example.Writer")
                                           : QStringLiteral("org.example.Gone");
    };
    // A returned string is the reason for the failure, which the alert repeats after the
    // application's name.
    FinderPrint::hooks().openWith = [](const QString&, const QStringList&) -> std::optional<QString> {
        return QStringLiteral("It didn't start.");
    };
    FinderPrint::print({file("w.docx")}, false);
    EXPECT_EQ(alerts, QStringList{"Couldn't print with Writer / It didn't start."});

    // An id no menu names is all there is to say.
    alerts.clear();
    FinderPrint::print({file("s.odp")}, false);
    EXPECT_EQ(alerts, QStringList{"Couldn't print with org.example.Gone / It didn't start."});
}

TEST_F(FinderPrintTest, thePageNamesTheDefaultPrinterOrSaysThereIsNone)
{
    PrintOptionsPage page;
    EXPECT_EQ(
        page.printerLabel()->text(),
        QStringLiteral("Print sends the files straight to Office, the default printer. Print\u2026 opens "
                       "the print dialog first, to pick a printer, copies, pages, or Save as PDF."));
    // The default printer goes away after the first page was built, so a second page is made to
    // read the new state.
    printing->printer.reset();
    PrintOptionsPage none;
    EXPECT_EQ(
        none.printerLabel()->text(),
        QStringLiteral("There's no printer yet, so Print has nowhere to send the files. Print\u2026 "
                       "opens the print dialog first, to pick a printer, copies, pages, or Save as PDF."));
}

TEST(FinderPrintList, shouldNameThreeAndCountTheRest)
{
    EXPECT_EQ(FinderPrint::list({}), "");
    EXPECT_EQ(FinderPrint::list({"a"}), "a");
    // Three names are still listed in full, joined by commas alone; the count appears from the
    // fourth on.
    EXPECT_EQ(FinderPrint::list({"a", "b", "c"}), "a, b, c");
    EXPECT_EQ(FinderPrint::list({"a", "b", "c", "d", "e"}), "a, b, c and 2 more");
}

namespace {
// The same request printed for real: a server of the test's own with a cups-pdf queue.
class FinderPrintCupsTest : public WithPrivateCupsd<FinderPrintCupsTest, FinderPrintTest> {
protected:
    void SetUp() override
    {
        WithPrivateCupsd::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFailure()) return;
        // Takes the place of the fake, so jobs reach the test's own server and printing->jobs
        // stays unused.
        Platform::install<Printing>(std::make_shared<CupsPrinting>());
    }
};
} // namespace

TEST_F(FinderPrintCupsTest, shouldPrintPdfPictureAndTextAsOneRealJob)
{
    FinderPrint::print({file("a.pdf", pdfOfPages(3)), picture("b.png"), file("c.txt", "hello\nworld\n")},
                       false);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    // print hands the job over and returns while the server is still working, so the finished file
    // is waited for.
    const QStringList out = cupsd.waitForJobs(1);
    // One job: one PDF came out, holding every page in order.
    ASSERT_EQ(out.size(), 1) << cupsd.log().toStdString();
    EXPECT_EQ(PrivateCupsd::pdfinfoPages(out.front()), 5) << cupsd.log().toStdString();
    // One output file could also be the first of several, so the log must show exactly one
    // completed job.
    EXPECT_EQ(cupsd.log().count("Job completed."), 1) << cupsd.log().toStdString();
}

TEST_F(FinderPrintCupsTest, shouldWriteThePdfToTheFileTheDialogChoseAndPrintNothing)
{
    const fs::path out = folder / "chosen.pdf";
    // The suite's server may have printed for an earlier case.
    const qsizetype printed = cupsd.log().count("Job completed.");
    // The printer is empty and a file is named instead. Of the five pages in all, 2 to 4 are the
    // last two of the PDF and the picture.
    printDialog->answer.settings = {QString(), 1, 2, 4, QString::fromStdString(out.string()), {}, {}};
    FinderPrint::print({file("a.pdf", pdfOfPages(3)), picture("b.png"), file("c.txt", "hello\n")}, true);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    ASSERT_TRUE(fs::exists(out)) << cupsd.log().toStdString();
    // With a file as the target the chosen pages are cut out here, while a printer's job keeps the
    // whole document and a range.
    EXPECT_EQ(PrivateCupsd::pdfinfoPages(QString::fromStdString(out.string())), 3) << "pages 2 to 4";
    EXPECT_EQ(cupsd.log().count("Job completed."), printed) << "no printer had a part in it";

    // Every page, replacing what the file held.
    printDialog->answer.settings = {QString(), 1, 0, 0, QString::fromStdString(out.string()), {}, {}};
    FinderPrint::print({file("d.pdf", pdfOfPages(2))}, true);
    // The file held 3 pages before; 2 shows that it was replaced and not added to.
    EXPECT_EQ(PrivateCupsd::pdfinfoPages(QString::fromStdString(out.string())), 2);

    // A file that can't be written is said, as a printer's refusal is.
    printDialog->answer.settings = {
        QString(), 1, 0, 0, QString::fromStdString((folder / "no/such/x.pdf").string()), {}, {}};
    // The folder in this path doesn't exist, so the file can't be created. The count of completed
    // jobs then shows that no printer was used in its place.
    FinderPrint::print({file("e.pdf", pdfOfPages(1))}, true);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("Couldn't print / ")) << alerts[0].toStdString();
    EXPECT_EQ(cupsd.log().count("Job completed."), printed);
}
