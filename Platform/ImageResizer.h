#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

// Reads the header of a picture and writes a resized copy of it. Pictures come from outside:
// a header is read without decoding a pixel, and nothing beyond the caller's pixel limit is ever
// decoded. Safe to call from any thread, one picture per call.
class ImageResizer {
public:
    // What a picture's header says.
    struct Header {
        qint64 width = 0; // as stored, before its orientation is applied
        qint64 height = 0;
        int orientation = 1; // the EXIF orientation, 1 to 8; 1 when there is none
        QString mimeType;    // the type it was read as ("image/jpeg"); empty when unknown
    };

    // One resized copy.
    struct Job {
        std::filesystem::path source;
        // Made new: the job fails rather than replace anything there. It gets the source's
        // permission bits, so a private picture's copy stays private.
        std::filesystem::path destination;
        // The new size, upright: the picture is turned by its orientation first.
        qint64 width = 0;
        qint64 height = 0;
        // Scale to cover the size and cut off what sticks out, centred; otherwise scale to
        // exactly that size.
        bool crop = false;
        QString mimeType;      // the type to write, one of writableTypes()
        double quality = 0.85; // 0 to 1; not used for PNG
        // Pictures larger than this many pixels are not decoded.
        qint64 maxPixels = 0;
        // Written to the disk before write() returns, not only to its cache: for a new file
        // the original is about to make room for.
        bool durable = false;
        // The source's pixels decoded already, for a format the engine has no reader of:
        // `height` rows of `width` × 4 bytes of RGBA, upright, kept by the caller until write()
        // returns. The source file then only gives the copy its permission bits.
        struct Pixels {
            const unsigned char* rgba = nullptr;
            qint64 width = 0;
            qint64 height = 0;
            bool alpha = false;
        };
        std::optional<Pixels> decoded;
    };

    enum class Failure {
        none,
        notDecoded,      // the pixels couldn't be read
        notEnoughMemory, // the picture or the new size is beyond the pixel limit
        cantWrite,       // no writer for the type, or the destination couldn't be made
        notSaved,        // writing failed half-way
        cancelled,       // the cancel flag was raised
    };

    virtual ~ImageResizer() = default;

    // Nothing when the file is no picture this reader knows, or can't be opened. A symbolic
    // link is not followed.
    virtual std::optional<Header> header(const std::filesystem::path& picture) = 0;
    // Writes the job's destination whole, or leaves nothing there. `cancel`, when given, is
    // looked at while the pixels flow; raised, the job stops.
    virtual Failure write(const Job& job, const std::atomic<bool>* cancel = nullptr) = 0;
    // The MIME types write() can produce.
    virtual QStringList writableTypes() = 0;

    // Reads nothing and writes nothing.
    static std::shared_ptr<ImageResizer> unavailable();
};
