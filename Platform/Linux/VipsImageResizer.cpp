#include "Platform/Linux/VipsImageResizer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <libexif/exif-data.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <vips/vips.h>

namespace {
// The readers the resizer offers, by the operation libvips picks from the bytes. Any other
// (SVG, PDF, ImageMagick's dozens) could reach other files or run far more code than a
// picture needs.
struct Reader {
    const char* loader;
    const char* mimeType;
};
constexpr Reader readers[] = {
    {"VipsForeignLoadJpegSource", "image/jpeg"}, {"VipsForeignLoadPngSource", "image/png"},
    {"VipsForeignLoadHeifSource", "image/heic"}, {"VipsForeignLoadTiffSource", "image/tiff"},
    {"VipsForeignLoadNsgifSource", "image/gif"}, {"VipsForeignLoadWebpSource", "image/webp"},
};

using uchar = unsigned char;

struct Writer {
    const char* mimeType;
    const char* saver;
    const char* suffix;
};
// WebP is read but not written: the resizer's own page says WebP is saved as JPEG.
constexpr Writer writers[] = {
    {"image/jpeg", "jpegsave_target", ".jpg"},  {"image/png", "pngsave_target", ".png"},
    {"image/heic", "heifsave_target", ".heic"}, {"image/tiff", "tiffsave_target", ".tif"},
    {"image/gif", "gifsave_target", ".gif"},
};

void startVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        vips_init("kettlewing");
        // Every picture is read once: a cache only holds memory.
        vips_cache_set_max(0);
        // The loaders decode on one thread and two workers keep up with them: one per core only
        // adds each thread's buffers and its share of the allocator, and takes longer.
        if (!g_getenv("VIPS_CONCURRENCY")) vips_concurrency_set(2);
        vips_block_untrusted_set(TRUE);
    });
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

template <class T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* o) : p(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p) g_object_unref(p);
    }
    void reset(T* o)
    {
        if (p) g_object_unref(p);
        p = o;
    }
};

// An opened picture: its descriptor, the source libvips reads and the type it reads it as.
struct Opened {
    Descriptor file;
    Ref<VipsSource> source;
    QString mimeType;
    mode_t mode = 0644;
};

bool openFile(const std::filesystem::path& picture, Opened& out)
{
    // Non-blocking, so a FIFO in the picture's place opens at once and is refused on what opened.
    out.file.fd = ::open(picture.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (out.file.fd < 0) return false;
    struct stat st {};
    if (::fstat(out.file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    ::fcntl(out.file.fd, F_SETFL, ::fcntl(out.file.fd, F_GETFL) & ~O_NONBLOCK);
    out.mode = st.st_mode & 0666;
    return true;
}

bool openPicture(const std::filesystem::path& picture, Opened& out)
{
    if (!openFile(picture, out)) return false;
    out.source.reset(vips_source_new_from_descriptor(out.file.fd));
    if (!out.source.p) return false;
    const char* loader = vips_foreign_find_load_source(out.source.p);
    if (!loader) return false;
    for (const auto& r : readers)
        if (std::strcmp(loader, r.loader) == 0) out.mimeType = QString::fromLatin1(r.mimeType);
    return !out.mimeType.isEmpty();
}

std::optional<ImageResizer::Header> readHeader(Opened& opened)
{
    Ref<VipsImage> image(
        vips_image_new_from_source(opened.source.p, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image.p) return std::nullopt;
    ImageResizer::Header h;
    h.width = vips_image_get_width(image.p);
    h.height = vips_image_get_height(image.p);
    h.mimeType = opened.mimeType;
    int orientation = 1;
    if (vips_image_get_typeof(image.p, VIPS_META_ORIENTATION) &&
        vips_image_get_int(image.p, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 1 &&
        orientation <= 8)
        h.orientation = orientation;
    const char* compression = nullptr;
    if (h.mimeType == QLatin1String("image/heic") && vips_image_get_typeof(image.p, "heif-compression") &&
        vips_image_get_string(image.p, "heif-compression", &compression) == 0 && compression &&
        std::strcmp(compression, "hevc") != 0)
        h.mimeType = QStringLiteral("image/avif");
    if (h.width < 1 || h.height < 1) return std::nullopt;
    return h;
}

bool withinLimit(qint64 w, qint64 h, qint64 maxPixels)
{
    return maxPixels <= 0 || (w >= 1 && h >= 1 && w <= maxPixels && h <= maxPixels / w);
}

// The camera's EXIF block carries a small preview of the whole original (IFD1): after a crop it
// would show what was cut off. libvips writes the block it loaded whatever the image's fields
// say, so the preview is taken out of the encoded JPEG itself: its APP1 "Exif" segment is
// rewritten without IFD1.
bool dropExifPreview(std::string& file)
{
    if (file.size() < 4) return false;
    if (uchar(file[0]) != 0xFF || uchar(file[1]) != 0xD8) return false;
    size_t at = 2;
    while (at + 4 <= file.size() && uchar(file[at]) == 0xFF) {
        const int marker = uchar(file[at + 1]);
        if (marker == 0xDA || marker == 0xD9) return true; // pixels start: no EXIF block
        const size_t length = (size_t(uchar(file[at + 2])) << 8) | uchar(file[at + 3]);
        if (length < 2 || at + 2 + length > file.size()) return false;
        const size_t payload = at + 4, payloadSize = length - 2;
        if (marker == 0xE1 && payloadSize >= 6 && file.compare(payload, 6, std::string("Exif\0\0", 6)) == 0) {
            ExifData* ed = exif_data_new_from_data(
                reinterpret_cast<const unsigned char*>(file.data() + payload), unsigned(payloadSize));
            if (!ed) return false;
            const bool hasPreview = ed->data || ed->ifd[EXIF_IFD_1]->count > 0;
            if (!hasPreview) {
                exif_data_unref(ed);
                return true;
            }
            free(ed->data);
            ed->data = nullptr;
            ed->size = 0;
            ExifContent* ifd1 = ed->ifd[EXIF_IFD_1];
            while (ifd1->count > 0)
                exif_content_remove_entry(ifd1, ifd1->entries[ifd1->count - 1]);
            unsigned char* out = nullptr;
            unsigned outSize = 0;
            exif_data_save_data(ed, &out, &outSize);
            exif_data_unref(ed);
            if (!out || outSize + 2 > 0xFFFF) {
                free(out);
                return false;
            }
            std::string segment{char(0xFF), char(0xE1), char((outSize + 2) >> 8), char((outSize + 2) & 0xFF)};
            segment.append(reinterpret_cast<const char*>(out), outSize);
            free(out);
            file.replace(at, length + 2, segment);
            return true;
        }
        at += 2 + length;
    }
    return true;
}

void onEval(VipsImage* image, VipsProgress*, void* flag)
{
    if (static_cast<const std::atomic<bool>*>(flag)->load()) vips_image_set_kill(image, TRUE);
}

const Writer* writerFor(const QString& mimeType)
{
    for (const auto& w : writers)
        if (mimeType == QLatin1String(w.mimeType)) return &w;
    return nullptr;
}

// The encoded picture, made in memory: nothing but the pixels can fail there.
bool encode(VipsImage* image, const Writer& w, double quality, std::string& out)
{
    const int q = std::clamp(int(std::lround(std::isfinite(quality) ? quality * 100 : 85)), 1, 100);
    const std::string type = w.mimeType;
    void* bytes = nullptr;
    size_t size = 0;
    int r = 0;
    if (type == "image/jpeg")
        r = vips_image_write_to_buffer(image, w.suffix, &bytes, &size, "Q", q, nullptr);
    else if (type == "image/heic")
        r = vips_image_write_to_buffer(image, w.suffix, &bytes, &size, "Q", q, "compression",
                                       VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
    else if (type == "image/tiff")
        r = vips_image_write_to_buffer(image, w.suffix, &bytes, &size, "compression",
                                       VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr);
    else
        r = vips_image_write_to_buffer(image, w.suffix, &bytes, &size, nullptr);
    if (r == 0 && bytes) out.assign(static_cast<const char*>(bytes), size);
    g_free(bytes);
    return r == 0 && !out.empty();
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}
} // namespace

VipsImageResizer::VipsImageResizer()
{
    startVips();
}

std::optional<ImageResizer::Header> VipsImageResizer::header(const std::filesystem::path& picture)
{
    Opened opened;
    std::optional<Header> h;
    if (openPicture(picture, opened)) h = readHeader(opened);
    vips_error_clear();
    return h;
}

QStringList VipsImageResizer::writableTypes()
{
    QStringList types;
    for (const auto& w : writers)
        if (vips_type_find("VipsOperation", w.saver)) types << QString::fromLatin1(w.mimeType);
    return types;
}

ImageResizer::Failure VipsImageResizer::write(const Job& job, const std::atomic<bool>* cancel)
{
    struct ClearErrors {
        ~ClearErrors() { vips_error_clear(); }
    } clearErrors;
    if (cancel && cancel->load()) return Failure::cancelled;
    const Writer* writer = writerFor(job.mimeType);
    if (!writer || !vips_type_find("VipsOperation", writer->saver)) return Failure::cantWrite;
    if (!withinLimit(job.width, job.height, job.maxPixels) || job.width > VIPS_MAX_COORD ||
        job.height > VIPS_MAX_COORD)
        return Failure::notEnoughMemory;

    Opened opened;
    VipsImage* made = nullptr;
    const int w = int(job.width), hgt = int(job.height);
    if (job.decoded) {
        const Job::Pixels& px = *job.decoded;
        if (!openFile(job.source, opened) || !px.rgba || px.width < 1 || px.height < 1 ||
            px.width > VIPS_MAX_COORD || px.height > VIPS_MAX_COORD)
            return Failure::notDecoded;
        if (!withinLimit(px.width, px.height, job.maxPixels)) return Failure::notEnoughMemory;
        Ref<VipsImage> in(vips_image_new_from_memory(px.rgba, size_t(px.width * px.height * 4), int(px.width),
                                                     int(px.height), 4, VIPS_FORMAT_UCHAR));
        if (!in.p) return Failure::notDecoded;
        VipsImage* next = nullptr;
        if (!px.alpha) {
            if (vips_extract_band(in.p, &next, 0, "n", 3, nullptr) != 0) return Failure::notDecoded;
            in.reset(next);
        }
        if (vips_copy(in.p, &next, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return Failure::notDecoded;
        in.reset(next);
        const int ok =
            job.crop ? vips_thumbnail_image(in.p, &made, w, "height", hgt, "crop", VIPS_INTERESTING_CENTRE,
                                            nullptr)
                     : vips_thumbnail_image(in.p, &made, w, "height", hgt, "size", VIPS_SIZE_FORCE, nullptr);
        if (ok != 0 || !made) return Failure::notDecoded;
    } else {
        if (!openPicture(job.source, opened)) return Failure::notDecoded;
        const auto h = readHeader(opened);
        if (!h) return Failure::notDecoded;
        if (!withinLimit(h->width, h->height, job.maxPixels)) return Failure::notEnoughMemory;
        if (vips_source_rewind(opened.source.p) != 0) return Failure::notDecoded;

        // Shrink-on-load where the format has it, then lanczos3; turned upright by its
        // orientation. A picture cut short or damaged fails rather than comes out grey where its
        // pixels ran out. Told to the loader itself: libvips 8.14 drops the thumbnail's own
        // fail_on for a source.
        const char* loadOptions = "fail_on=error";
        const int ok =
            job.crop ? vips_thumbnail_source(opened.source.p, &made, w, "height", hgt, "crop",
                                             VIPS_INTERESTING_CENTRE, "option_string", loadOptions, nullptr)
                     : vips_thumbnail_source(opened.source.p, &made, w, "height", hgt, "size",
                                             VIPS_SIZE_FORCE, "option_string", loadOptions, nullptr);
        if (ok != 0 || !made) return Failure::notDecoded;
    }
    Ref<VipsImage> image(made);

    // Eight-bit RGB whatever came in (grey, CMYK, sixteen bits), as every writer takes it.
    if (vips_image_get_interpretation(image.p) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        VipsImage* rgb = nullptr;
        if (vips_colourspace(image.p, &rgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return Failure::notDecoded;
        image.reset(rgb);
        if (vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
            VipsImage* bytes = nullptr;
            if (vips_cast_uchar(image.p, &bytes, nullptr) != 0) return Failure::notDecoded;
            image.reset(bytes);
        }
    }
    // JPEG has no transparency: what was transparent becomes white, not black.
    if (std::strcmp(writer->mimeType, "image/jpeg") == 0 && vips_image_hasalpha(image.p)) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        VipsImage* flat = nullptr;
        const int r = vips_flatten(image.p, &flat, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (r != 0) return Failure::notDecoded;
        image.reset(flat);
    }
    auto watch = [cancel](VipsImage* flowing) {
        if (!cancel) return;
        vips_image_set_progress(flowing, TRUE);
        g_signal_connect(flowing, "eval", G_CALLBACK(onEval), const_cast<std::atomic<bool>*>(cancel));
    };
    VipsImage* copy = nullptr;
    if (vips_copy(image.p, &copy, nullptr) != 0) return Failure::notDecoded;
    image.reset(copy);
    vips_image_set_int(image.p, VIPS_META_ORIENTATION, 1);
    // Encoded whole before the file is made, straight from the flowing pixels: a damaged picture
    // is known as one, not mistaken for a failed write, and leaves no file behind. Only the
    // encoded bytes are held, not the new size's pixels.
    watch(image.p);
    std::string encoded;
    if (!encode(image.p, *writer, job.quality, encoded))
        return cancel && cancel->load() ? Failure::cancelled : Failure::notDecoded;
    if (std::strcmp(writer->mimeType, "image/jpeg") == 0 && !dropExifPreview(encoded))
        return Failure::notSaved;

    Descriptor out;
    out.fd = ::open(job.destination.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, opened.mode);
    if (out.fd < 0) return Failure::cantWrite;
    auto failed = [&](Failure f) {
        ::close(out.fd);
        out.fd = -1;
        ::unlink(job.destination.c_str());
        return f;
    };
    if (!writeAll(out.fd, encoded)) return failed(Failure::notSaved);
    if (job.durable && ::fsync(out.fd) != 0) return failed(Failure::notSaved);
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        ::unlink(job.destination.c_str());
        return Failure::notSaved;
    }
    return Failure::none;
}
