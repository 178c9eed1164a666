#pragma once

#include <QImage>
#include <QLabel>
#include <QString>

// QR codes of the invite and remote addresses, for a phone's camera.
namespace GuestQr {
// A `size` x `size` black-on-white picture of `text` (UTF-8, correction level M), every module
// a whole number of pixels where the size allows; a null image when the text doesn't fit a
// code, the size is too small or the guest engine is missing.
QImage image(const QString& text, int size);

// Shows its pixmap, a code, filling the label without interpolation: a smoothed code turns its
// module edges grey, which a camera reads less well.
class Label : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
} // namespace GuestQr
