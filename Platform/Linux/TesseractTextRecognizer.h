#pragma once

#include "Platform/TextRecognizer.h"

#include <QByteArray>
#include <memory>

// Text through Tesseract's C++ API with the system's English data, barcodes through
// ZXing-C++, both on pictures held in memory. Starting a Tesseract engine takes
// tens of milliseconds, so engines are made on first use (or on warmUp()), off the
// main thread, and kept for the next read; one engine serves one read at a time.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // `dataPath` empty: Tesseract's own default folder.
    explicit TesseractTextRecognizer(QByteArray dataPath = {}, QByteArray language = "eng");
    ~TesseractTextRecognizer() override;

    Recognition recognize(const QImage& image, Level level, bool codes) override;
    void warmUp() override;
    void coolDown() override;

    // Lines read with less confidence than this (0-100) are dropped: on pictures
    // without text, such as a barcode, the engine reports shapes as letters.
    static constexpr float minimumConfidence = 50;

    // The factor by which a picture is enlarged before reading: small interface text
    // reads far better at two or three times its size.
    static int upscaleFactor(QSize size);

    // Payloads of every barcode in the picture, as found.
    static QStringList readCodes(const QImage& image);

private:
    struct Pool;
    std::shared_ptr<Pool> m_pool;
};
