#pragma once

#include "KettlewingKit/Screen/TextReader.h"

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// On-device text and barcode recognition of a picture held in memory (a crop of a
// still); nothing is written to disk. The pieces are put in reading order by
// `TextReader`.
class TextRecognizer : public std::enable_shared_from_this<TextRecognizer> {
public:
    enum class Level {
        accurate, // thorough, with language correction
        fast,     // quicker, without language correction
        drawn,    // as fast, at the picture's own size: large drawn writing needs no enlarging
    };

    // What one recognition pass found.
    struct Recognition {
        // Text pieces in the recogniser's own order, boxes normalised (origin bottom left).
        std::vector<ReadPiece> pieces;
        // Payloads of the barcodes found, as found; empty unless codes were asked for.
        QStringList codes;
        bool failed = false;
        QString error;
    };

    // A thorough read: either a result or the recogniser's error.
    struct ReadOutcome {
        TextReader::Result result;
        bool failed = false;
        QString error;
    };

    virtual ~TextRecognizer() = default;

    // Reads text at the accurate level and, when `codes` is true, barcodes too, on a
    // worker thread. The future finishes once; continue on the main thread with
    // `read(...).then(context, ...)`.
    virtual QFuture<ReadOutcome> read(const QImage& image, bool keepLineBreaks, bool codes);
    // Reads the lines of text at the fast level on a worker thread; never fails: an
    // error gives an empty list.
    virtual QFuture<QStringList> lines(const QImage& image);

    // One blocking recognition pass. Safe to call from any number of threads at once.
    // The barcode pass runs only when `codes` is true.
    virtual Recognition recognize(const QImage& image, Level level, bool codes) = 0;

    // A hint that a read is coming soon (an overlay just opened), so a backend can
    // prepare its engine off the main thread. Returns at once.
    virtual void warmUp() {}
    // A hint that no read is coming soon: a backend may let its idle engines and their
    // language data go. Returns at once; a later read loads them again.
    virtual void coolDown() {}

    // Fails every read with a message saying that text recognition is missing.
    static std::shared_ptr<TextRecognizer> unavailable();
};
