/*
 * Loads a PDF from memory, lets the caller turn the natural size of one page into pixels, and
 * draws that page at the resolution that fills them.
 */
#include "Platform/Linux/PopplerPdfPages.h"

#include <memory>
#include <poppler-qt6.h>

QImage renderPdfPage(const QByteArray& bytes, int pageIndex, const std::function<QSize(QSizeF)>& sizeFor,
                     QSizeF& natural)
{
    // A damaged file is answered with a worded error; poppler's own notes would only fill the log.
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        return true;
    }();
    (void)quiet;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
    if (!doc || doc->isLocked()) return {};
    if (pageIndex < 0 || pageIndex >= doc->numPages()) return {};
    std::unique_ptr<Poppler::Page> page = doc->page(pageIndex);
    if (!page) return {};
    natural = page->pageSizeF();
    if (natural.isEmpty()) return {};
    const QSize px = sizeFor(natural);
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    doc->setPaperColor(Qt::transparent);
    // A point is 1/72 inch, so a page of 144 by 72 points wanted at 288 by 72 pixels gets 144 dpi
    // across and 72 down: the axes scale separately, and other proportions stretch the page.
    const double dpiX = 72.0 * px.width() / natural.width(), dpiY = 72.0 * px.height() / natural.height();
    return page->renderToImage(dpiX, dpiY, 0, 0, px.width(), px.height());
}
