/*
 * Sends a picture to the engine unchanged when the engine can read its header, and otherwise tries
 * it as a BMP. For a BMP, write() checks the size in the header before decoding, converts the
 * pixels to RGBA and passes them on in a copy of the job. Whatever is neither goes back to the
 * engine, whose failure is the answer.
 */
#include "Platform/Linux/BmpReadingResizer.h"

#include "Platform/Linux/QtImageDecoder.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The size from the header alone; nothing when the file is no BMP or can't be opened.
std::optional<ImageResizer::Header> bmpHeader(const fs::path& picture)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the S_ISREG check below then
    // turns it away.
    const int fd = ::open(picture.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    QFile file;
    // file.open() comes last, so the close below runs only while `file` has not taken over the
    // descriptor.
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
} // namespace

BmpReadingResizer::BmpReadingResizer(std::shared_ptr<ImageResizer> engine,
                                     std::shared_ptr<ImageDecoder> decoder)
    : m_engine(std::move(engine)),
      m_decoder(decoder ? std::move(decoder) : std::make_shared<QtImageDecoder>())
{
}

std::optional<ImageResizer::Header> BmpReadingResizer::header(const fs::path& picture)
{
    if (auto h = m_engine->header(picture)) return h;
    // Without the engine nothing could be written from it.
    if (m_engine->writableTypes().isEmpty()) return std::nullopt;
    return bmpHeader(picture);
}

ImageResizer::Failure BmpReadingResizer::write(const Job& job, const std::atomic<bool>* cancel)
{
    if (job.decoded || m_engine->header(job.source)) return m_engine->write(job, cancel);
    const auto h = bmpHeader(job.source);
    if (!h) return m_engine->write(job, cancel);
    ImageDecoder::Request request;
    if (job.maxPixels > 0) request.maxPixels = std::min(request.maxPixels, job.maxPixels);
    // Dividing avoids an overflow in width * height, and bmpHeader() lets no zero height through.
    // With a limit of 1000000 and a height of 300, widths up to 3333 pass.
    if (h->width > request.maxPixels / h->height) return Failure::notEnoughMemory;
    // An uncompressed BMP is four bytes a pixel at most, and its header.
    request.maxFileBytes = request.maxPixels * 4 + (1 << 20);
    ImageDecoder::Result read = m_decoder->decodeFile(job.source, request);
    if (!read.ok() || read.kind != ImageDecoder::Kind::raster) return Failure::notDecoded;
    if (cancel && cancel->load()) return Failure::cancelled;
    // Asked before the conversion, since RGBA8888 has an alpha channel whatever the source had.
    const bool alpha = read.image.hasAlphaChannel();
    const QImage rgba = read.image.convertToFormat(QImage::Format_RGBA8888);
    read.image = QImage();
    if (rgba.isNull() || rgba.bytesPerLine() != qsizetype(rgba.width()) * 4) return Failure::notEnoughMemory;
    Job decoded = job;
    // These are borrowed pixels: `rgba` must outlive the engine's write.
    decoded.decoded = Job::Pixels{rgba.constBits(), rgba.width(), rgba.height(), alpha};
    return m_engine->write(decoded, cancel);
}

QStringList BmpReadingResizer::writableTypes()
{
    return m_engine->writableTypes();
}
