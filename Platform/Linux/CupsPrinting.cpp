/*
 * Prints finished PDF data and joins several PDFs into one, all in memory. A print job goes one of
 * two ways: with an output file, qpdf picks the chosen pages and the result replaces that file;
 * otherwise the whole PDF goes to a CUPS printer, with the page choice as an option. Either way
 * the returned text is a failure message, and no text means success. The assembler sorts out
 * locked and unreadable documents by their index and writes the pages of the rest as one PDF.
 */
#include "Platform/Linux/CupsPrinting.h"

#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <cups/cups.h>
// qpdf 11: its pointer holder only as std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

// The default that CUPS knows, else the first printer of the list, else none. The name is copied
// into a QString before the list is freed, because `d` points into that list.
std::optional<QString> CupsPrinting::defaultPrinter()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::optional<QString> name;
    if (cups_dest_t* d = cupsGetDest(nullptr, nullptr, count, dests))
        name = QString::fromUtf8(d->name);
    else if (count > 0)
        name = QString::fromUtf8(dests[0].name);
    cupsFreeDests(count, dests);
    return name;
}

namespace {
// The pages of "1-3,5" (from 1) that a document of `count` pages has, in that order; every page
// when `ranges` is empty.
std::vector<int> chosenPages(const QString& ranges, int count)
{
    std::vector<int> pages;
    if (ranges.trimmed().isEmpty()) {
        for (int p = 1; p <= count; ++p)
            pages.push_back(p);
        return pages;
    }
    // Parts stand on their own, so a bad one is skipped and the rest still count: "2-,x,4" gives
    // only 4 in a document that long. Order and repeats stay as written: "3,1-2,1" gives 3, 1, 2,
    // 1.
    for (const QString& part : ranges.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const int first = ends.front().trimmed().toInt(&ok1);
        const int last = ends.size() == 2 ? ends.back().trimmed().toInt(&ok2) : first;
        if (!ok1 || (ends.size() == 2 && !ok2) || ends.size() > 2) continue;
        // Both ends are cut to the document: "3-9" with 5 pages gives 3, 4, 5. A backward range
        // such as "5-2" gives nothing.
        for (int p = std::max(first, 1); p <= std::min(last, count); ++p)
            pages.push_back(p);
    }
    return pages;
}

// The dialog's print to a file: the chosen pages as a PDF of their own, replacing the file whole.
std::optional<QString> writeToFile(const PrintJob& job)
{
    // Filled inside the try block and used after it, so a qpdf exception has become a message
    // before the target file is touched.
    QByteArray pdf;
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        // qpdf reads these bytes in place, without a copy, so the job's data must stay unchanged
        // until the writer has run.
        in.processMemoryFile("job", job.pdf.constData(), size_t(job.pdf.size()));
        std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(in).getAllPages();
        const std::vector<int> keep = chosenPages(job.pageRanges, int(all.size()));
        if (keep.empty()) return QStringLiteral("None of the pages chosen is in the document.");
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        // Page numbers count from 1 and `all` from 0. chosenPages() keeps the numbers within 1 and
        // the page count, so the index is in range. The `false` appends each page at the end.
        for (int p : keep)
            outPages.addPage(all[size_t(p - 1)], false);
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.write();
        // getBuffer() hands its buffer over to the caller, hence the unique_ptr; the bytes are
        // copied into `pdf` before it goes.
        std::unique_ptr<Buffer> buffer(writer.getBuffer());
        pdf = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception& e) {
        return QStringLiteral("The document couldn't be written: %1").arg(QString::fromUtf8(e.what()));
    }
    // QSaveFile writes beside the target and puts the new file in place at commit(), so a failure
    // in any of the three steps leaves an older file as it was. A short write counts as a failure.
    QSaveFile file(job.outputFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        return QStringLiteral("%1 couldn't be written: %2").arg(job.outputFile, file.errorString());
    return std::nullopt;
}
} // namespace

std::optional<QString> CupsPrinting::submit(const PrintJob& job)
{
    if (!job.outputFile.isEmpty()) return writeToFile(job);
    QString printer = job.printer;
    if (printer.isEmpty()) {
        const auto fallback = defaultPrinter();
        if (!fallback) return QStringLiteral("There's no printer.");
        printer = *fallback;
    }
    const QByteArray name = printer.toUtf8();
    // cupsAddOption copies the strings, so temporary byte arrays will do. It may move the array
    // and returns the new count, so both have to be carried from call to call.
    cups_option_t* options = nullptr;
    int count = 0;
    if (job.copies > 1)
        count = cupsAddOption(CUPS_COPIES, QByteArray::number(job.copies).constData(), count, &options);
    if (!job.pageRanges.isEmpty())
        count = cupsAddOption("page-ranges", job.pageRanges.toUtf8().constData(), count, &options);
    // As Qt's own print engine names them to CUPS.
    if (job.paper && job.paper->isValid())
        count = cupsAddOption("media", job.paper->key().toUtf8().constData(), count, &options);
    if (job.orientation == QPageLayout::Landscape) count = cupsAddOption("landscape", "", count, &options);

    // Frees the options on the way out. A return after this point must go through failure() or the
    // cupsFreeOptions at the end, but not both. The captures are references, so it sees the final
    // count and array.
    auto failure = [&](const char* what) {
        cupsFreeOptions(count, options);
        return std::optional<QString>(
            QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(cupsLastErrorString())));
    };
    // The order is fixed: create the job, start its document, send the data, finish. The first
    // step that fails ends the submission.
    const int id =
        cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), job.title.toUtf8().constData(), count, options);
    if (id <= 0) return failure("The printer took no job");
    // "Continue" is the server's word that it waits for the data. The 1 marks this as the last
    // document of the job.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), id, job.title.toUtf8().constData(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
        return failure("The printer took no document");
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.pdf.constData(), size_t(job.pdf.size())) !=
        HTTP_STATUS_CONTINUE)
        return failure("The document didn't reach the printer");
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK)
        return failure("The printer refused the document");
    cupsFreeOptions(count, options);
    return std::nullopt;
}

// The lists in the result hold indexes into `documents`. A document with trouble goes into one of
// them and the loop carries on with the next.
PdfAssembler::Result QpdfAssembler::assemble(const std::vector<QByteArray>& documents)
{
    Result result;
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper outPages(out);
    // The sources must outlive the writer: their objects are copied when it writes.
    std::vector<std::unique_ptr<QPDF>> sources;
    for (size_t i = 0; i < documents.size(); ++i) {
        auto source = std::make_unique<QPDF>();
        source->setSuppressWarnings(true);
        try {
            source->processMemoryFile("document", documents[i].constData(), size_t(documents[i].size()));
        } catch (const QPDFExc& e) {
            // An encrypted file that opens with the empty user password reads fine; one that
            // needs a password fails here with the password error.
            (e.getErrorCode() == qpdf_e_password ? result.locked : result.unreadable).push_back(i);
            continue;
        } catch (const std::exception&) {
            result.unreadable.push_back(i);
            continue;
        }
        // It opened without a password, but its permissions forbid taking content out, so it
        // counts as locked.
        if (source->isEncrypted() && !source->allowExtractAll()) {
            result.locked.push_back(i);
            continue;
        }
        std::vector<QPDFPageObjectHelper> pages;
        try {
            pages = QPDFPageDocumentHelper(*source).getAllPages();
        } catch (const std::exception&) {
            result.unreadable.push_back(i);
            continue;
        }
        // Kept even when adding fails: pages already added refer to it until the writer runs.
        sources.push_back(std::move(source));
        // Counts this document's pages already in `out`: the page index for m_beforePage, and the
        // number to take back after a failure.
        size_t added = 0;
        try {
            for (QPDFPageObjectHelper& page : pages) {
                if (m_beforePage) m_beforePage(i, added);
                outPages.addPage(page, false);
                ++added;
            }
        } catch (const std::exception&) {
            // A document is printed whole or not at all: its pages added so far are taken back.
            std::vector<QPDFPageObjectHelper> all = outPages.getAllPages();
            // They sit at the end, where addPage put them. With 3 pages from earlier documents and
            // 2 from this one, indexes 4 and 3 go and the first 3 stay.
            for (size_t k = 0; k < added && k < all.size(); ++k)
                outPages.removePage(all[all.size() - 1 - k]);
            result.unreadable.push_back(i);
            continue;
        }
        result.pages += int(added);
    }
    if (result.pages == 0) return result;
    try {
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.write();
        std::unique_ptr<Buffer> buffer(writer.getBuffer());
        result.pdf =
            QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception&) {
        // The PDF and the page count fall together, so a count above 0 means that there is a PDF.
        // The lists of locked and unreadable documents stay.
        result.pdf.clear();
        result.pages = 0;
    }
    return result;
}
