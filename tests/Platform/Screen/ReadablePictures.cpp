/*
 * Draws test pictures in memory with Qt and ZXing, so the readers' tests know the exact text or
 * payload each one holds.
 */
#include "tests/Platform/Screen/ReadablePictures.h"

#define ZX_USE_UTF8
#include <QFont>
#include <QPainter>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

QImage textPicture(QSize size, const QStringList& lines, int pixelSize)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText takes the baseline, not the top: at pixelSize 28 the baselines lie at 56, 112 and
    // so on.
    int y = pixelSize * 2;
    for (const QString& line : lines) {
        painter.drawText(QPoint(pixelSize, y), line);
        y += pixelSize * 2;
    }
    return image;
}

QImage qrCode(const std::string& payload, int side, int margin)
{
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(margin).encode(payload, side, side);
    // The matrix sets the image size, so the loops stay within both.
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? 0xFF000000 : 0xFFFFFFFF);
    return image;
}
