/*
 * Sorts the chosen files by how they can be printed, turns those handled here into PDFs, joins
 * them and submits one print job. Text and pictures are rendered in memory, PDFs are read as they
 * are, and files that need another application are grouped by application and opened after the job
 * has been dealt with. Items dropped along the way gather in one list, so that a single alert can
 * name them. Confirmations, alerts and application launches go through replaceable hooks;
 * printers, stored settings and PDF joining are reached through Platform.
 */
#include "Kettlewing/Print/FinderPrint.h"

#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Finder/PrintRouter.h"
#include "Platform/AppCatalog.h"
#include "Platform/AppLauncher.h"
#include "Platform/Defaults.h"
#include "Platform/ImageDecoder.h"
#include "Platform/Platform.h"
#include "Platform/PrintDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace {
const QString askOverKey = QStringLiteral("print.askOver");

QString nameOf(const fs::path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.filename().string()));
}

QString uriOf(const fs::path& p)
{
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(p.string())))
        .toString(QUrl::FullyEncoded);
}

// Gives a null array both when the file can't be opened and when it is larger than `limit` bytes.
// The size is checked before reading, so an oversized file isn't loaded.
QByteArray readFile(const fs::path& p, qint64 limit)
{
    QFile f(QFile::decodeName(QByteArray::fromStdString(p.string())));
    if (!f.open(QIODevice::ReadOnly) || f.size() > limit) return {};
    return f.readAll();
}

bool isFolder(const fs::path& p)
{
    // The first test looks at the path itself, the second follows links, so a link to a folder
    // counts as a folder too. With the error_code overloads a missing path doesn't throw; it
    // counts as no folder.
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec)) || (fs::is_directory(p, ec) && !ec);
}

// The print dialog, over no window (the request comes from the file manager or the panel): fills
// in the printer or the file, copies, pages, paper and orientation; false when cancelled or when
// no dialog could be shown, which is said.
bool askForSettings(PrintJob& job, const FinderPrint::Hooks& h)
{
    const PrintDialog::Answer answer = Platform::get<PrintDialog>().ask(job.printer, nullptr);
    switch (answer.outcome) {
    case PrintDialog::Outcome::Chosen:
        break;
    case PrintDialog::Outcome::Cancelled:
        return false;
    case PrintDialog::Outcome::Failed:
        h.alert(QStringLiteral("Couldn't print"), answer.why);
        return false;
    }
    const PrintDialog::Settings& chosen = answer.settings;
    job.printer = chosen.printer;
    job.outputFile = chosen.outputFile;
    job.copies = std::max(1, chosen.copies);
    // Without a first page the job's range is left alone. A last page below the first is raised to
    // it: first 3 and last 0 give "3-3", first 2 and last 5 give "2-5".
    if (chosen.firstPage > 0)
        job.pageRanges =
            QStringLiteral("%1-%2").arg(chosen.firstPage).arg(std::max(chosen.firstPage, chosen.lastPage));
    if (chosen.paper && chosen.paper->isValid()) job.paper = chosen.paper;
    job.orientation = chosen.orientation;
    return true;
}

void alertFront(const QString& message, const QString& info)
{
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok);
    box.setInformativeText(info);
    box.raise();
    box.activateWindow();
    box.exec();
}

FinderPrint::Hooks makeHooks()
{
    FinderPrint::Hooks h;
    h.confirm = [](const QString& title, const QString& message) {
        return ToolWindows::confirm(title, message, QStringLiteral("Print"));
    };
    h.alert = alertFront;
    h.appFor = [](const fs::path& file) { return Platform::get<AppLauncher>().defaultAppFor(file); };
    h.openWith = [](const QString& app, const QStringList& uris) {
        return Platform::get<AppLauncher>().launchWithURIs(app, uris);
    };
    h.appName = [](const QString& app) {
        const QString name = Platform::get<AppCatalog>().nameOf(app);
        return name.isEmpty() ? app : name;
    };
    return h;
}
} // namespace

FinderPrint::Hooks& FinderPrint::hooks()
{
    // Built on the first call and shared from then on: through the reference a caller can replace
    // a hook, and the change holds for later prints.
    static Hooks h = makeHooks();
    return h;
}

int FinderPrint::askOver()
{
    // A stored value out of the stepper's range would ask before every file, or never.
    return std::clamp(int(Platform::get<Defaults>().integer(askOverKey).value_or(5)), 1, 100);
}

void FinderPrint::setAskOver(int count)
{
    Platform::get<Defaults>().setInteger(askOverKey, std::clamp(count, 1, 100));
}

QString FinderPrint::list(const QStringList& names)
{
    // Up to three names are shown in full; with five, the first three are followed by " and 2
    // more".
    if (names.size() <= 3) return names.join(QStringLiteral(", "));
    return names.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(names.size() - 3);
}

QByteArray FinderPrint::textPdf(const fs::path& file, const QPageLayout& page)
{
    const QByteArray bytes = readFile(file, 64LL * 1024 * 1024);
    if (bytes.isNull()) return {};
    // Stateless makes a sequence cut off at the end of the file count as an error, instead of
    // being kept for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Asked only after the assignment above, because that is when decode()'s result is really
    // converted. Latin 1 has a character for each byte, so the second reading can't fail: a lone
    // byte E9 becomes é.
    if (utf8.hasError()) text = QString::fromLatin1(bytes);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setPageLayout(page);
    writer.setTitle(nameOf(file));
    QTextDocument document;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9.5);
    document.setDefaultFont(mono);
    document.setPlainText(text);
    document.print(&writer);
    return out.data();
}

QByteArray FinderPrint::imagePdf(const fs::path& file)
{
    const ImageDecoder::Result picture = Platform::get<ImageDecoder>().decodeFile(file);
    if (!picture.ok()) return {};
    const QImage& image = picture.image;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    // At 72 dots per inch one device unit is one point, so a picture of 800 by 600 pixels, drawn
    // at its pixel size, fills a page of 800 by 600 points.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point));
    QPainter painter(&writer);
    painter.drawImage(QRect(0, 0, image.width(), image.height()), image);
    // Ending the painter completes the PDF; taking the buffer's data before this would give an
    // unfinished document.
    painter.end();
    return out.data();
}

// Routes each item first, then checks for a printer and asks about large jobs, and only after that
// renders, submits or opens anything. An empty choice ends without a word.
void FinderPrint::print(const std::vector<fs::path>& items, bool dialog)
{
    Hooks& h = hooks();
    struct Direct {
        fs::path file;
        PrintRoute route;
        size_t position; // in `items`, so that every name is listed in the order chosen
    };
    std::vector<Direct> direct;
    std::map<QString, QStringList> appGroups;
    std::vector<std::pair<size_t, QString>> skipped;
    auto skip = [&](size_t position, const fs::path& file) { skipped.emplace_back(position, nameOf(file)); };
    auto handOn = [&](size_t position, const fs::path& file) {
        const auto app = h.appFor ? h.appFor(file) : std::nullopt;
        if (app)
            appGroups[*app] << uriOf(file);
        else
            skip(position, file);
    };
    // Skips are added in several passes (routing, reading, joining), so they have to be sorted
    // back by position. If item 0 is an unreadable text file and item 1 isn't printable, item 1 is
    // added first, yet item 0 is named first.
    auto skippedNames = [&] {
        std::stable_sort(skipped.begin(), skipped.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList names;
        for (const auto& [position, name] : skipped)
            names << name;
        return list(names) + QStringLiteral(" can't be printed.");
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const fs::path& item = items[i];
        const PrintRoute route = PrintRouter::route(nameOf(item), isFolder(item));
        switch (route) {
        case PrintRoute::notPrintable:
            skip(i, item);
            break;
        // Rich text has no reader here: it goes to the application that opens it.
        case PrintRoute::app:
        case PrintRoute::richText:
            handOn(i, item);
            break;
        default:
            direct.push_back({item, route, i});
        }
    }
    qsizetype total = qsizetype(direct.size());
    for (const auto& [app, files] : appGroups)
        total += files.size();
    if (total == 0) {
        if (!skipped.empty()) h.alert(QStringLiteral("Nothing to print"), skippedNames());
        return;
    }

    PrintJob job;
    const std::optional<QString> defaultPrinter = Platform::get<Printing>().defaultPrinter();
    // Straight to the default printer when there is none: said before anything is asked or sent.
    if (!dialog && !defaultPrinter) {
        h.alert(QStringLiteral("Couldn't print"), QStringLiteral("There's no printer."));
        return;
    }
    // Empty only on the dialog's path, as the check above returns otherwise; the dialog's answer
    // replaces it later.
    const QString printer = defaultPrinter.value_or(QString());
    job.printer = printer;
    // The limit itself passes: with 5, five files go straight on and six are asked about.
    // Declining also drops the files meant for other applications.
    if (!dialog && total > askOver() &&
        !h.confirm(QStringLiteral("Print %1 files?").arg(total),
                   QStringLiteral("They'll go to %1.").arg(printer)))
        return;

    bool printed = false;
    if (!direct.empty()) {
        const QPageLayout page(
            Platform::get<PrintDialog>().defaultPageSize().value_or(QPageSize(QPageSize::A4)),
            QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point);
        std::vector<QByteArray> documents;
        // Maps a document's index to its entry in `direct`, since a file that gave no PDF leaves
        // no document. With three direct files and the second unreadable this is {0, 2}, so
        // document 1 comes from direct[2].
        std::vector<size_t> sourceOf;
        for (size_t i = 0; i < direct.size(); ++i) {
            QByteArray pdf;
            switch (direct[i].route) {
            case PrintRoute::pdf:
                pdf = readFile(direct[i].file, 512LL * 1024 * 1024);
                break;
            case PrintRoute::image:
                pdf = imagePdf(direct[i].file);
                break;
            default:
                pdf = textPdf(direct[i].file, page);
                break;
            }
            // What can't be read is named in the closing alert.
            if (pdf.isEmpty()) {
                skip(direct[i].position, direct[i].file);
                continue;
            }
            documents.push_back(pdf);
            sourceOf.push_back(i);
        }
        const PdfAssembler::Result joined = Platform::get<PdfAssembler>().assemble(documents);
        std::vector<bool> leftOut(documents.size(), false);
        for (size_t index : joined.unreadable) {
            leftOut[index] = true;
            skip(direct[sourceOf[index]].position, direct[sourceOf[index]].file);
        }
        // A locked PDF goes to the application that opens it; named when none does.
        for (size_t index : joined.locked) {
            leftOut[index] = true;
            handOn(direct[sourceOf[index]].position, direct[sourceOf[index]].file);
        }
        // The job counts only what was joined into it.
        std::vector<size_t> inJob;
        for (size_t index = 0; index < documents.size(); ++index)
            if (!leftOut[index]) inJob.push_back(sourceOf[index]);
        // The dialog may have chosen other paper, or turned it: text is laid out on what it is
        // printed on.
        auto layTextOutAgain = [&](PrintJob& chosenJob, const QPageLayout& laid) {
            QPageLayout chosen = laid;
            if (chosenJob.paper) chosen.setPageSize(*chosenJob.paper);
            chosen.setOrientation(chosenJob.orientation);
            if (chosen.isEquivalentTo(laid)) return;
            std::vector<QByteArray> again;
            bool changed = false;
            for (size_t index = 0; index < documents.size(); ++index) {
                if (leftOut[index]) continue;
                const Direct& d = direct[sourceOf[index]];
                // The existing PDF goes in first, so a text file that can't be read a second time
                // keeps its earlier pages.
                again.push_back(documents[index]);
                if (d.route == PrintRoute::pdf || d.route == PrintRoute::image) continue;
                if (QByteArray relaid = textPdf(d.file, chosen); !relaid.isEmpty()) {
                    again.back() = relaid;
                    changed = true;
                }
            }
            if (!changed) return;
            const PdfAssembler::Result joinedAgain = Platform::get<PdfAssembler>().assemble(again);
            if (joinedAgain.pages > 0 && joinedAgain.locked.empty() && joinedAgain.unreadable.empty())
                chosenJob.pdf = joinedAgain.pdf;
        };
        if (joined.pages > 0 && !inJob.empty()) {
            printed = true;
            job.pdf = joined.pdf;
            job.title = inJob.size() == 1 ? nameOf(direct[inJob.front()].file)
                                          : QStringLiteral("%1 files from Kettlewing").arg(inJob.size());
            if (!dialog || askForSettings(job, h)) {
                // Only the dialog can change paper or orientation, and the new layout has to be in
                // the job before it is submitted.
                if (dialog) layTextOutAgain(job, page);
                if (const auto refused = Platform::get<Printing>().submit(job))
                    h.alert(QStringLiteral("Couldn't print"), *refused);
            }
        } else {
            // No job could be made of them: they weren't printed either.
            for (size_t i : inJob)
                skip(direct[i].position, direct[i].file);
        }
    }
    // Each application is opened once with all its files. This also runs after a cancelled dialog
    // or a refused job, as these files aren't part of it.
    for (const auto& [app, files] : appGroups) {
        if (!h.openWith) continue;
        if (const auto failed = h.openWith(app, files))
            h.alert(QStringLiteral("Couldn't print with ") + (h.appName ? h.appName(app) : app), *failed);
    }
    if (!skipped.empty())
        h.alert(printed || !appGroups.empty() ? QStringLiteral("Some items weren't printed")
                                              : QStringLiteral("Nothing to print"),
                skippedNames());
}
