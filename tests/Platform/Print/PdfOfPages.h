#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>

// A small real PDF whose pages say their numbers.
inline QByteArray pdfOfPages(int pages)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i) writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
    painter.end();
    return out.data();
}
