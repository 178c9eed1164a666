#include "Platform/Linux/TesseractTextRecognizer.h"

#include <QMutex>
#include <QThreadPool>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <leptonica/allheaders.h>
#include <omp.h>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace {
using Engine = tesseract::TessBaseAPI;
// Idle engines kept per level; more can run at once, and the extra ones go afterwards.
constexpr std::size_t keptPerLevel = 2;
} // namespace

struct TesseractTextRecognizer::Pool {
    QByteArray dataPath;
    QByteArray language;
    QMutex mutex;
    std::vector<std::unique_ptr<Engine>> idle[2];

    static int index(Level level) { return level == Level::accurate ? 0 : 1; }

    std::unique_ptr<Engine> make(Level level) const
    {
        auto engine = std::make_unique<Engine>();
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        if (level != Level::accurate) {
            // Without the word lists the engine reads what it sees, uncorrected.
            names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
            values.insert(values.end(), {"0", "0"});
        }
        if (engine->Init(dataPath.isEmpty() ? nullptr : dataPath.constData(), language.constData(),
                         tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            return nullptr;
        engine->SetPageSegMode(tesseract::PSM_AUTO);
        return engine;
    }

    std::unique_ptr<Engine> acquire(Level level)
    {
        {
            QMutexLocker lock(&mutex);
            auto& list = idle[index(level)];
            if (!list.empty()) {
                auto engine = std::move(list.back());
                list.pop_back();
                return engine;
            }
        }
        return make(level);
    }

    void release(Level level, std::unique_ptr<Engine> engine)
    {
        if (!engine) return;
        engine->Clear();
        QMutexLocker lock(&mutex);
        auto& list = idle[index(level)];
        if (list.size() < keptPerLevel) list.push_back(std::move(engine));
    }

    void dropIdle()
    {
        std::vector<std::unique_ptr<Engine>> going;
        {
            QMutexLocker lock(&mutex);
            for (auto& list : idle)
                for (auto& engine : list)
                    going.push_back(std::move(engine));
            for (auto& list : idle)
                list.clear();
        }
        // Engines end outside the lock: ending one takes a while.
        going.clear();
        // Tesseract keeps the word lists of ended engines in a cache of its own (megabytes);
        // only those no living engine shares go.
        tesseract::TessBaseAPI::ClearPersistentCache();
    }

    bool hasIdle(Level level)
    {
        QMutexLocker lock(&mutex);
        return !idle[index(level)].empty();
    }
};

TesseractTextRecognizer::TesseractTextRecognizer(QByteArray dataPath, QByteArray language)
    : m_pool(std::make_shared<Pool>())
{
    // Leptonica prints its own complaints on standard error ("Error in boxClipToRectangle" for a
    // box that falls off a small picture); what matters comes back through Tesseract's results.
    setMsgSeverity(L_SEVERITY_NONE);
    m_pool->dataPath = std::move(dataPath);
    m_pool->language = std::move(language);
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

void TesseractTextRecognizer::warmUp()
{
    if (m_pool->hasIdle(Level::accurate)) return;
    QThreadPool::globalInstance()->start(
        [pool = m_pool] { pool->release(Level::accurate, pool->acquire(Level::accurate)); });
}

void TesseractTextRecognizer::coolDown()
{
    m_pool->dropIdle();
}

int TesseractTextRecognizer::upscaleFactor(QSize size)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= 0) return 1;
    if (size.height() <= 64 && longer <= 1200) return 3;
    if (longer <= 2000) return 2;
    return 1;
}

QStringList TesseractTextRecognizer::readCodes(const QImage& image)
{
    QStringList payloads;
    if (image.isNull()) return payloads;
    const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(rgbx.constBits(), rgbx.width(), rgbx.height(), ZXing::ImageFormat::RGBX,
                                int(rgbx.bytesPerLine()));
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        const std::string text = result.text();
        if (!text.empty()) payloads << QString::fromStdString(text);
    }
    return payloads;
}

TextRecognizer::Recognition TesseractTextRecognizer::recognize(const QImage& image, Level level, bool codes)
{
    Recognition found;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return found;

    // The engine's inner OpenMP teams spin while they wait; on a busy machine that
    // turned a read of a second into a minute. The setting holds for this thread
    // only; reads run in parallel with each other instead.
    omp_set_max_active_levels(0);

    std::unique_ptr<Engine> engine = m_pool->acquire(level);
    if (!engine) {
        found.failed = true;
        found.error = QStringLiteral("The English text recognition data could not be loaded.");
        return found;
    }

    // Interface text reads better enlarged; drawn writing is large already, and enlarged it
    // costs four times the pixels and reads no better.
    const int factor = level == Level::drawn ? 1 : upscaleFactor(image.size());
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (factor > 1) grey = grey.scaled(grey.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double width = grey.width(), height = grey.height();
    engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    engine->SetSourceResolution(96 * factor);

    if (engine->Recognize(nullptr) != 0) {
        m_pool->release(level, std::move(engine));
        found.failed = true;
        found.error = QStringLiteral("The text could not be recognised.");
        return found;
    }

    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
        do {
            if (it->Confidence(tesseract::RIL_TEXTLINE) < minimumConfidence) continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            const QString line = text ? QString::fromUtf8(text.get()).trimmed() : QString();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (line.isEmpty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            // Normalised, with the origin at the bottom left.
            found.pieces.push_back(ReadPiece{
                QRectF(left / width, 1 - bottom / height, (right - left) / width, (bottom - top) / height),
                line});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    m_pool->release(level, std::move(engine));

    if (codes) found.codes = readCodes(image);
    return found;
}
