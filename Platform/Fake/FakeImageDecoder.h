/*
 * Stands in for a picture decoder by parsing a short text header instead of real image data.
 * decodeFile checks and reads the file, then hands its bytes to decodeData, so a file that could
 * be read counts in both counters. The request isn't looked at: the image comes back at the size
 * the header gives.
 */
#pragma once

#include "Platform/ImageDecoder.h"

#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <filesystem>

// Reads "pictures" that are text: a file or bytes beginning "fake-image <w>x<h> <#rrggbb>" give
// an image of that size filled with that colour; anything else fails. Counts every read, so
// tests can see what was cached.
class FakeImageDecoder : public ImageDecoder {
public:
    using ImageDecoder::decodeData;
    using ImageDecoder::decodeFile;

    Result decodeFile(const std::filesystem::path& file, const Request& request) override
    {
        ++fileReads;
        std::error_code ec;
        // symlink_status doesn't follow links, so a link to a picture fails here, as a folder or a
        // missing file does.
        if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::regular)
            return failure();
        QFile f(QString::fromStdString(file.string()));
        if (!f.open(QIODevice::ReadOnly)) return failure();
        return decodeData(f.readAll(), request);
    }

    Result decodeData(const QByteArray& bytes, const Request&) override
    {
        ++dataReads;
        static const QRegularExpression pattern(
            QStringLiteral("^fake-image (\\d+)x(\\d+)(?: (#[0-9A-Fa-f]{6}))?"));
        const auto m = pattern.match(QString::fromLatin1(bytes.left(64)));
        if (!m.hasMatch()) return failure();
        Result r;
        r.image = QImage(m.captured(1).toInt(), m.captured(2).toInt(), QImage::Format_ARGB32_Premultiplied);
        // QImage is null for a side of 0, as in "fake-image 0x30", and toInt gives 0 for a number
        // too big for int.
        if (r.image.isNull()) return failure();
        r.image.fill(QColor(m.captured(3).isEmpty() ? QStringLiteral("#000000") : m.captured(3)));
        r.naturalSize = r.image.size();
        return r;
    }

    static QByteArray picture(int w, int h, const char* color = "#000000")
    {
        return QByteArray("fake-image ") + QByteArray::number(w) + 'x' + QByteArray::number(h) + ' ' + color;
    }

    // Atomic, so decodes on several threads can count without a lock.
    std::atomic<int> fileReads = 0;
    std::atomic<int> dataReads = 0;

private:
    static Result failure()
    {
        Result r;
        r.error = QStringLiteral("That picture couldn't be read.");
        return r;
    }
};
