/*
 * Default clipboard reading built on the virtual getters, plus a clipboard that holds nothing.
 */
#include "Platform/Clipboard.h"

#include <QStringDecoder>

namespace {
class NoClipboard : public Clipboard {
public:
    void setText(const QString&) override {}
    void setImage(const QImage&) override {}
    QString text() const override { return {}; }
};
} // namespace

// Runs `done` before returning; the owner fields keep their defaults.
void Clipboard::readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done)
{
    ClipboardCopy copy;
    copy.formats = formats();
    copy.text = text();
    copy.html = html();
    // Counts UTF-8 bytes, so "é" is two; a total equal to maxBytes passes. The formats survive an
    // oversized copy.
    if (copy.text.toUtf8().size() + (copy.html ? copy.html->toUtf8().size() : 0) > maxBytes) {
        copy.text.clear();
        copy.html.reset();
        copy.tooLarge = true;
    }
    done(std::move(copy));
}

std::shared_ptr<Clipboard> Clipboard::unavailable()
{
    return std::make_shared<NoClipboard>();
}

QString Clipboard::decodeHtml(const QByteArray& bytes)
{
    // Either mark selects UTF-16, and the decoder takes the byte order from it.
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        return utf16(bytes);
    }
    return QString::fromUtf8(bytes);
}
