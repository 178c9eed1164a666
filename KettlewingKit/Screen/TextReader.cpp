/*
 * Puts recognised pieces into reading order and cleans up barcode payloads. The pieces are sorted
 * from top to bottom, gathered into rows, sorted again within each row and joined. Both the full
 * result and the plain list of lines are built on that one arrangement, so they agree on the
 * order.
 */
#include "KettlewingKit/Screen/TextReader.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <string>

namespace {
double centreY(const ReadPiece& p)
{
    return p.box.y() + p.box.height() / 2;
}
} // namespace

QDebug operator<<(QDebug debug, const ReadPiece& piece)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "ReadPiece(" << piece.box << ", " << piece.text << ')';
    return debug;
}

QString TextReader::arrange(const std::vector<ReadPiece>& pieces, bool keepLineBreaks)
{
    std::vector<const ReadPiece*> sorted;
    sorted.reserve(pieces.size());
    for (const ReadPiece& p : pieces)
        sorted.push_back(&p);
    // Box y grows upwards, so the larger centre comes first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ReadPiece* a, const ReadPiece* b) { return centreY(*a) > centreY(*b); });

    // Each row is compared with the piece that opened it, so a slow drift down
    // the picture starts a new row rather than growing one row for ever.
    std::vector<std::vector<const ReadPiece*>> rows;
    for (const ReadPiece* piece : sorted) {
        if (!rows.empty()) {
            const ReadPiece* first = rows.back().front();
            const double limit = std::max(first->box.height(), piece->box.height()) * 0.5;
            // With heights 0.04 and 0.03 the limit is 0.02: centres 0.80 and 0.785 share a row,
            // 0.80 and 0.77 do not. Testing the last row alone is enough because the pieces arrive
            // in descending order of centre.
            if (std::abs(centreY(*first) - centreY(*piece)) < limit) {
                rows.back().push_back(piece);
                continue;
            }
        }
        rows.push_back({piece});
    }

    QStringList rowTexts;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const ReadPiece* a, const ReadPiece* b) { return a->box.x() < b->box.x(); });
        QStringList texts;
        for (const ReadPiece* p : row)
            texts << p->text;
        rowTexts << texts.join(QLatin1Char(' '));
    }
    return rowTexts.join(keepLineBreaks ? QLatin1Char('\n') : QLatin1Char(' '));
}

TextReader::Result TextReader::result(const std::vector<ReadPiece>& pieces, const QStringList& payloads,
                                      bool keepLineBreaks, bool codes)
{
    Result r;
    r.text = arrange(pieces, keepLineBreaks);
    // Counting breaks in the finished text also counts those inside a piece.
    if (!r.text.isEmpty())
        r.lines = keepLineBreaks ? int(r.text.count(QLatin1Char('\n'))) + 1 : 1;
    if (codes)
        r.codes = uniqueSorted(payloads);
    return r;
}

QStringList TextReader::lines(const std::vector<ReadPiece>& pieces)
{
    const QString text = arrange(pieces, true);
    // Splitting an empty string would give one empty line instead of none.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

QStringList TextReader::uniqueSorted(const QStringList& payloads)
{
    struct Entry {
        std::u32string key;
        QString text;
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(payloads.size()));
    for (const QString& p : payloads) {
        // Normalising makes a letter with a combining accent equal to its precomposed form.
        // Comparing whole code points matters too: in UTF-16 order, surrogate pairs would sort
        // before U+FF5E.
        const QList<uint> ucs4 = p.normalized(QString::NormalizationForm_C).toUcs4();
        entries.push_back({std::u32string(ucs4.begin(), ucs4.end()), p});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // std::unique drops only neighbours, so the sort must come first. As that sort is stable, the
    // spelling given first is the one kept, and it is returned as it was, not normalised.
    entries.erase(std::unique(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                  entries.end());
    QStringList out;
    for (const Entry& e : entries)
        out << e.text;
    return out;
}
