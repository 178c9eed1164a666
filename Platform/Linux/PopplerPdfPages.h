#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <functional>

// One page of a PDF drawn by poppler at the size `sizeFor` gives for its natural size (points),
// on a transparent background. A null image when the document is damaged, locked or has no
// such page; `natural` is set whenever the page was found.
QImage renderPdfPage(const QByteArray& bytes, int page, const std::function<QSize(QSizeF)>& sizeFor,
                     QSizeF& natural);
