#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;
class StampLibrary;
class TextRecognizer;

// Reads guests' handwriting as text, off the main thread: one page at a time, a few waiting.
// The guest room decides what a reading means; this only draws the page and reads it.
class HandwritingReader : public QObject {
    Q_OBJECT
public:
    // Pages waiting behind the one being read; more are refused, so a busy room can't pile up
    // work faster than the reader clears it.
    static constexpr int maxWaiting = 3;
    static constexpr double margin = 20;
    static constexpr int longestSide = 1600;
    static constexpr double smallestBox = 4;
    static constexpr double leastWidth = 5;

    explicit HandwritingReader(std::shared_ptr<TextRecognizer> recognizer, QObject* parent = nullptr);
    ~HandwritingReader() override;

    // The marks drawn black on white in 8-bit grey, the box around them grown by the margin and
    // at most `longestSide` pixels on its longer side. Null when the marks cover 4 points or
    // less either way. Main thread (stamps are drawn from the library).
    static QImage render(const QList<StageMark>& marks, StampLibrary& library);

    // Reads `page` at the drawn level (fast, not enlarged) and calls `done` on the main thread with the lines
    // found, in the recogniser's order (none when it failed). False, and `done` is never called, when the
    // queue is full.
    bool read(QImage page, std::function<void(QStringList lines)> done);
    // Pages accepted but not yet answered, the one being read included.
    int busy() const { return m_busy; }

    // One read of a blank page, so the engine is loaded before the first guest writes. Sets
    // `ready` once it has run; does nothing once ready.
    void warmUp();
    bool ready() const { return m_ready.load(); }

private:
    std::shared_ptr<TextRecognizer> m_recognizer;
    QThreadPool* m_pool;
    int m_busy = 0;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_warming{false};
};
