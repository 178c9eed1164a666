#include "Platform/Linux/LazyImageResizer.h"

#include "Platform/Linux/EngineModule.h"
#include "Platform/Linux/QtImageDecoder.h"

#include <QFile>
#include <QImageReader>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// libvips reads BMP only through ImageMagick, which stays blocked: BMP goes through Qt's reader
// instead, the size from its header, the pixels within the decoder's own limit.
std::optional<ImageResizer::Header> bmpHeader(const fs::path& picture)
{
    const int fd = ::open(picture.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (file.peek(2) != "BM") return std::nullopt;
    QImageReader reader(&file, "bmp");
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) return std::nullopt;
    ImageResizer::Header h;
    h.width = size.width();
    h.height = size.height();
    h.mimeType = QStringLiteral("image/bmp");
    return h;
}

ImageResizer::Failure writeBmp(ImageResizer& engine, const ImageResizer::Job& job,
                               const ImageResizer::Header& h, const std::atomic<bool>* cancel)
{
    ImageDecoder::Request request;
    if (job.maxPixels > 0) request.maxPixels = std::min(request.maxPixels, job.maxPixels);
    if (h.width > request.maxPixels / h.height) return ImageResizer::Failure::notEnoughMemory;
    // An uncompressed BMP is four bytes a pixel at most, and its header.
    request.maxFileBytes = request.maxPixels * 4 + (1 << 20);
    ImageDecoder::Result read = QtImageDecoder().decodeFile(job.source, request);
    if (!read.ok() || read.kind != ImageDecoder::Kind::raster) return ImageResizer::Failure::notDecoded;
    if (cancel && cancel->load()) return ImageResizer::Failure::cancelled;
    const bool alpha = read.image.hasAlphaChannel();
    const QImage rgba = read.image.convertToFormat(QImage::Format_RGBA8888);
    read.image = QImage();
    if (rgba.isNull() || rgba.bytesPerLine() != qsizetype(rgba.width()) * 4)
        return ImageResizer::Failure::notEnoughMemory;
    ImageResizer::Job decoded = job;
    decoded.decoded = ImageResizer::Job::Pixels{rgba.constBits(), rgba.width(), rgba.height(), alpha};
    return engine.write(decoded, cancel);
}
} // namespace

LazyImageResizer::LazyImageResizer(fs::path module) : m_module(std::move(module))
{
    if (m_module.empty()) m_module = EngineModule::besideProgram(moduleName);
}

ImageResizer* LazyImageResizer::engine()
{
    std::call_once(m_once, [this] {
        if (auto create = reinterpret_cast<ImageResizer* (*)()>(
                EngineModule::symbol(m_module, factoryName, "picture engine")))
            m_engine.reset(create());
    });
    return m_engine.get();
}

std::optional<ImageResizer::Header> LazyImageResizer::header(const fs::path& picture)
{
    ImageResizer* e = engine();
    if (!e) return std::nullopt;
    if (auto h = e->header(picture)) return h;
    return bmpHeader(picture);
}

ImageResizer::Failure LazyImageResizer::write(const Job& job, const std::atomic<bool>* cancel)
{
    ImageResizer* e = engine();
    if (!e) return Failure::cantWrite;
    if (!job.decoded && !e->header(job.source))
        if (const auto h = bmpHeader(job.source)) return writeBmp(*e, job, *h, cancel);
    return e->write(job, cancel);
}

QStringList LazyImageResizer::writableTypes()
{
    if (ImageResizer* e = engine()) return e->writableTypes();
    return {};
}
