/*
 * Works out whether a file is a picture, how large its resized copy gets, and under which type and
 * name it is written. It never touches the disk: what exists and what the system knows come in
 * through callbacks. The results feed each other, as finalPath needs the size that targetSize
 * gives and the extension that outputType picks. An empty size from targetSize means the picture
 * is to be left alone. File names are handled as bytes, and only the tag put into them comes from
 * a QString.
 */
#include "KettlewingKit/Resize/Resizer.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace {
// Past this a double no longer rounds to a distinct 64-bit count; such sizes fail the pixel
// limit anyway, so they only need to stay defined.
constexpr double maxCount = 9.0e15;

// Rounds to the nearest pixel count but never below 1, so a 4000 × 3 picture at 10% becomes 400 ×
// 1 rather than losing its height.
qint64 whole(double v)
{
    // Written as a negation so that NaN lands here too; casting it to an integer would be
    // undefined.
    if (!(v < maxCount)) return qint64(maxCount);
    return std::max<qint64>(1, qint64(std::round(v)));
}

// Changes ASCII letters only, whatever the locale, and leaves other bytes of a name as they are.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The extension without its dot; empty for "notes" and ".hidden".
std::string extensionOf(const fs::path& p)
{
    // For "photo." the extension is a lone dot, which counts as none.
    const std::string e = p.extension().native();
    return e.size() > 1 ? e.substr(1) : std::string();
}

// Cuts off the extension and its dot by length: "photo.JPG" has 9 bytes, less 3 and 1 leaves
// "photo". Without an extension the whole name stays, so "photo." keeps its dot.
std::string stemOf(const fs::path& p)
{
    const std::string e = extensionOf(p);
    const std::string name = p.filename().native();
    return e.empty() ? name : name.substr(0, name.size() - e.size() - 1);
}
} // namespace

namespace Resizer {

const std::set<std::string>& readableExtensions()
{
    static const std::set<std::string> extensions{"jpg", "jpeg", "png", "heic", "heif",
                                                  "tif", "tiff", "gif", "bmp",  "webp"};
    return extensions;
}

bool isImage(const fs::path& path, const std::function<bool(const std::string&)>& systemSaysImage)
{
    const std::string ext = extensionOf(path);
    // The list is in lower case, hence the lowering.
    if (readableExtensions().count(lower(ext))) return true;
    // An empty std::function tests false; calling it would throw.
    return !ext.empty() && systemSaysImage && systemSaysImage(ext);
}

std::optional<PixelSize> targetSize(double w, double h, const ResizeOptions& options)
{
    // The negated comparisons turn away NaN together with zero and negative sides.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    if (const auto* percent = std::get_if<ResizeOptions::Percent>(&options.size)) {
        const double s = percent->value / 100;
        if (!(s > 0) || !std::isfinite(s)) return std::nullopt;
        if (options.onlyShrink && s >= 1) return std::nullopt;
        return PixelSize{whole(s * w), whole(s * h)};
    }
    const auto& box = std::get<ResizeOptions::Box>(options.size);
    // Options set in code haven't been through the clamping of fromJson, so a side below 1 is
    // raised here.
    double bw = double(std::max<qint64>(1, box.width));
    double bh = double(std::max<qint64>(1, box.height));
    // A square picture counts as wide, so a tall box turns for it.
    if (options.ignoreOrientation && bw != bh && (h > w) != (bh > bw)) std::swap(bw, bh);
    switch (options.fit) {
    case ResizeOptions::Fit::stretch:
        // Gives up only if neither side would shrink. A 1000 × 1000 picture with a 2000 × 500 box
        // still goes ahead, though its width grows.
        if (options.onlyShrink && bw >= w && bh >= h) return std::nullopt;
        return PixelSize{qint64(bw), qint64(bh)};
    case ResizeOptions::Fit::fit: {
        // The smaller ratio keeps both sides inside the box. For 4000 × 3000 in 1366 × 768 the
        // ratios are 0.3415 and 0.256, giving 1024 × 768.
        const double s = std::min(bw / w, bh / h);
        if (options.onlyShrink && s >= 1) return std::nullopt;
        return PixelSize{whole(s * w), whole(s * h)};
    }
    case ResizeOptions::Fit::fill: {
        // The larger ratio is the one that covers the box. It serves only the shrink test, as the
        // result is the box itself.
        const double s = std::max(bw / w, bh / h);
        if (options.onlyShrink && s >= 1) return std::nullopt;
        return PixelSize{qint64(bw), qint64(bh)};
    }
    }
    return std::nullopt;
}

bool withinPixelLimit(qint64 width, qint64 height)
{
    // Divides instead of multiplying, so huge sides can't overflow; testing the width first rules
    // out division by zero. 16384 × 16384 just fits, one more row doesn't.
    return width >= 1 && height >= 1 && width <= maxPixels && height <= maxPixels / width;
}

std::string preferredExtension(const QString& mimeType)
{
    static const std::pair<const char*, const char*> table[] = {
        {"image/jpeg", "jpg"},  {"image/png", "png"}, {"image/heic", "heic"}, {"image/heif", "heif"},
        {"image/tiff", "tiff"}, {"image/gif", "gif"}, {"image/bmp", "bmp"},   {"image/webp", "webp"},
    };
    for (const auto& [mime, ext] : table)
        if (mimeType == QLatin1String(mime)) return ext;
    return "jpg";
}

OutputType outputType(const fs::path& picture, const std::optional<QString>& sourceType,
                      const QStringList& writable, const ResizeOptions& options)
{
    switch (options.format) {
    case ResizeOptions::Format::jpeg:
        return {QStringLiteral("image/jpeg"), "jpg"};
    case ResizeOptions::Format::png:
        return {QStringLiteral("image/png"), "png"};
    case ResizeOptions::Format::heic:
        return {QStringLiteral("image/heic"), "heic"};
    case ResizeOptions::Format::same:
        break;
    }
    if (sourceType && writable.contains(*sourceType)) {
        const std::string ext = extensionOf(picture);
        // Keeps the extension as written, "JPG" included, which lets finalPath recognise the
        // original's own name.
        return {*sourceType, ext.empty() ? preferredExtension(*sourceType) : ext};
    }
    // A source type that is unknown or can't be written falls back to JPEG.
    return {QStringLiteral("image/jpeg"), "jpg"};
}

fs::path outputName(const fs::path& picture, const ResizeOptions& options, PixelSize newSize,
                    const std::string& extension)
{
    QString tag;
    if (const auto* percent = std::get_if<ResizeOptions::Percent>(&options.size))
        tag = QString::number(qint64(std::round(std::clamp(percent->value, -maxCount, maxCount)))) + u'%';
    else if (const auto& box = std::get<ResizeOptions::Box>(options.size); !box.label.isEmpty())
        tag = box.label;
    else
        tag = QString::number(newSize.width) + QChar(0x00D7) + QString::number(newSize.height);
    // A label may hold a slash when hand-edited; it must not make the name a path.
    tag.replace(u'/', u'-');
    // The tag joins the name as UTF-8; the stem's bytes go in unchanged.
    return fs::path(stemOf(picture) + " (" + tag.toStdString() + ")." + extension);
}

fs::path uniquePath(const fs::path& path, const std::function<bool(const fs::path&)>& exists)
{
    if (!exists(path)) return path;
    const fs::path folder = path.parent_path();
    const std::string base = stemOf(path);
    const std::string ext = extensionOf(path);
    // Numbering starts at 2, the first file counting as number one. The loop ends only when
    // `exists` reports a free name.
    for (quint64 n = 2;; ++n) {
        fs::path candidate = folder / (base + ' ' + std::to_string(n) + (ext.empty() ? "" : "." + ext));
        if (!exists(candidate)) return candidate;
    }
}

fs::path finalPath(const fs::path& picture, const ResizeOptions& options, PixelSize newSize,
                   const std::string& extension, const std::function<bool(const fs::path&)>& exists)
{
    const fs::path folder = picture.parent_path();
    if (options.replaceOriginals) {
        const fs::path candidate = folder / (stemOf(picture) + "." + extension);
        // The original occupies this name, so asking uniquePath would yield "photo 2.jpg" instead
        // of replacing it. The comparison is by bytes: "photo.JPG" with JPEG chosen looks for
        // "photo.jpg".
        if (candidate.native() == picture.native()) return picture;
        return uniquePath(candidate, exists);
    }
    return uniquePath(folder / outputName(picture, options, newSize, extension), exists);
}

std::string temporaryName(const std::string& extension)
{
    // Id128 is the form without braces or dashes, so the first eight characters are all hex
    // digits.
    const QByteArray hex = QUuid::createUuid().toByteArray(QUuid::Id128).left(8).toUpper();
    return ".kwresize-" + hex.toStdString() + "." + extension;
}

QString alreadySmaller()
{
    return QStringLiteral("Already smaller than that");
}
QString notReadable()
{
    return QStringLiteral("Not a picture Kettlewing can read");
}
QString notDecoded()
{
    return QStringLiteral("The picture couldn't be decoded");
}
QString notEnoughMemory()
{
    return QStringLiteral("Not enough memory for that size");
}
QString notDrawn()
{
    return QStringLiteral("The picture couldn't be drawn");
}
QString cantWrite(const std::string& extension)
{
    // "heic" reads as "Can't write HEIC files here".
    return QStringLiteral("Can't write %1 files here").arg(QString::fromStdString(extension).toUpper());
}
QString notSaved()
{
    return QStringLiteral("The new picture couldn't be saved");
}

} // namespace Resizer
