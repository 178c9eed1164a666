#pragma once

#include <QImage>
#include <QString>

// QR codes of the invite and remote addresses, for a phone's camera.
namespace GuestQr {
// A `size` x `size` black-on-white picture of `text` (UTF-8, correction level M), every module
// a whole number of pixels where the size allows; a null image when the text doesn't fit a
// code, the size is too small or the guest engine is missing.
QImage image(const QString& text, int size);
} // namespace GuestQr
