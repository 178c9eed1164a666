#pragma once

#include "Platform/TextRecognizer.h"

#include <QMutex>

// Recognises whatever pieces and barcode payloads a test gives it, and records how
// it was asked.
class FakeTextRecognizer : public TextRecognizer {
public:
    struct Call {
        QSize imageSize;
        Level level;
        bool codes;
    };

    void setPieces(std::vector<ReadPiece> pieces)
    {
        QMutexLocker lock(&m_mutex);
        m_found.pieces = std::move(pieces);
        m_found.failed = false;
    }
    // Convenience: one piece per line, stacked from the top of the picture.
    void setLines(const QStringList& lines)
    {
        std::vector<ReadPiece> pieces;
        const double h = lines.isEmpty() ? 1 : 1.0 / lines.size();
        for (int i = 0; i < lines.size(); ++i)
            pieces.push_back(ReadPiece{QRectF(0.05, 1 - (i + 1) * h, 0.9, h), lines[i]});
        setPieces(std::move(pieces));
    }
    // Payloads of barcodes in the picture, returned when codes are asked for.
    void setCodes(QStringList codes)
    {
        QMutexLocker lock(&m_mutex);
        m_found.codes = std::move(codes);
    }
    void failWith(QString error)
    {
        QMutexLocker lock(&m_mutex);
        m_found.failed = true;
        m_found.error = std::move(error);
    }
    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int warmUps() const
    {
        QMutexLocker lock(&m_mutex);
        return m_warmUps;
    }

    Recognition recognize(const QImage& image, Level level, bool codes) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(Call{image.size(), level, codes});
        Recognition r = m_found;
        if (!codes) r.codes.clear();
        if (r.failed) r.pieces.clear();
        return r;
    }
    void warmUp() override
    {
        QMutexLocker lock(&m_mutex);
        ++m_warmUps;
    }
    void coolDown() override
    {
        QMutexLocker lock(&m_mutex);
        ++m_coolDowns;
    }
    int coolDowns() const
    {
        QMutexLocker lock(&m_mutex);
        return m_coolDowns;
    }

private:
    mutable QMutex m_mutex;
    Recognition m_found;
    QList<Call> m_calls;
    int m_warmUps = 0;
    int m_coolDowns = 0;
};
