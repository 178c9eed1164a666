#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QDebug;

// One recognised piece of text. `box` is in normalised picture coordinates: 0 to 1
// across and up the picture, origin at the bottom left, so a larger y is higher.
struct ReadPiece {
    QRectF box;
    QString text;
    friend bool operator==(const ReadPiece&, const ReadPiece&) = default;
};

QDebug operator<<(QDebug debug, const ReadPiece& piece);

// Turning recognised pieces into text in reading order. The recognition itself is
// a platform service that hands its pieces and barcode payloads to these functions.
class TextReader {
public:
    struct Result {
        // The arranged text; empty when nothing was read.
        QString text;
        // 0 when `text` is empty; else its number of lines with line breaks kept, 1 without.
        int lines = 0;
        // Barcode payloads, each once, ascending; empty unless codes were asked for.
        QStringList codes;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // The text of the pieces in reading order: rows from the top, each row left to
    // right joined with one space; rows joined with "\n" or, without line breaks,
    // with one space.
    static QString arrange(const std::vector<ReadPiece>& pieces, bool keepLineBreaks);

    // The result of a thorough read from its pieces and the payloads of the barcodes
    // found (ignored unless `codes` is true).
    static Result result(const std::vector<ReadPiece>& pieces, const QStringList& payloads, bool keepLineBreaks,
                         bool codes);

    // The lines of a fast read: the pieces arranged with line breaks kept, split at
    // every "\n"; an empty list when there is no text.
    static QStringList lines(const std::vector<ReadPiece>& pieces);

    // Payloads with canonically equal ones removed, sorted by Unicode scalar values
    // of their canonical forms.
    static QStringList uniqueSorted(const QStringList& payloads);

    TextReader() = delete;
};
