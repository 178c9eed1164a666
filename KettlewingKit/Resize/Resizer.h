#pragma once

#include "KettlewingKit/Resize/ResizeOptions.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

// The decisions of the image resizer that need no picture: which files count as pictures, the
// new size, the type, name and place of the new file. Paths are bytes, never assumed UTF-8.
namespace Resizer {

struct PixelSize {
    qint64 width = 0;
    qint64 height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The type to write, as a MIME type, and the extension to give the file.
struct OutputType {
    QString mimeType;
    std::string extension;
    friend bool operator==(const OutputType&, const OutputType&) = default;
};

// A decoded or new picture beyond this many pixels is refused: the memory of one such bitmap
// is already a gigabyte, and a small file can claim far more (a decompression bomb).
inline constexpr qint64 maxPixels = qint64(1) << 28;

const std::set<std::string>& readableExtensions();

// By the extension in the list, else by what the system knows of the extension as written
// (`systemSaysImage` may be empty: nothing more is a picture).
bool isImage(const std::filesystem::path& path,
             const std::function<bool(const std::string& extension)>& systemSaysImage = {});

// The new size of a picture displayed w × h, or nothing when there is nothing to do.
std::optional<PixelSize> targetSize(double width, double height, const ResizeOptions& options);
// Whether a bitmap of that size may be made at all.
bool withinPixelLimit(qint64 width, qint64 height);

// `sourceType` is the MIME type the picture was read as, when known; `writable` the MIME types
// the codec can write.
OutputType outputType(const std::filesystem::path& picture, const std::optional<QString>& sourceType,
                      const QStringList& writable, const ResizeOptions& options);
// The type's usual extension, or "jpg" for a type without one known here.
std::string preferredExtension(const QString& mimeType);

// "photo (Medium).jpg", "photo (1000×750).jpg", "photo (50%).png".
std::filesystem::path outputName(const std::filesystem::path& picture, const ResizeOptions& options,
                                 PixelSize newSize, const std::string& extension);

// The path itself when `exists` says it is free, else "base 2.ext", "base 3.ext", ….
std::filesystem::path uniquePath(const std::filesystem::path& path,
                                 const std::function<bool(const std::filesystem::path&)>& exists);

// Where the new picture ends up: in place of the original when replacing keeps the very same
// name, else a free name beside it.
std::filesystem::path finalPath(const std::filesystem::path& picture, const ResizeOptions& options,
                                PixelSize newSize, const std::string& extension,
                                const std::function<bool(const std::filesystem::path&)>& exists);

// ".kwresize-" and eight upper-case hex digits of a fresh UUID, a dot and the extension.
std::string temporaryName(const std::string& extension);

// What the user reads when a picture is not resized.
QString alreadySmaller();
QString notReadable();
QString notDecoded();
QString notEnoughMemory();
QString notDrawn();
QString cantWrite(const std::string& extension);
QString notSaved();

} // namespace Resizer
