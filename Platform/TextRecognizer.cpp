/*
 * Runs blocking recognition passes on the global thread pool and returns futures. `read` and
 * `lines` both call the backend's `recognize`, then let `TextReader` order the pieces; they differ
 * in level and in how a failure reaches the caller.
 */
#include "Platform/TextRecognizer.h"

#include <QPromise>
#include <QThreadPool>

namespace {
template <class T, class Work>
QFuture<T> runOffThread(Work work)
{
    // The job and this function share the promise, as QPromise can't be copied.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}
} // namespace

QFuture<TextRecognizer::ReadOutcome> TextRecognizer::read(const QImage& image, bool keepLineBreaks, bool codes)
{
    // `self` and the image are captured by value, so both outlive the caller's own references
    // while the job waits or runs.
    return runOffThread<ReadOutcome>([self = shared_from_this(), image, keepLineBreaks, codes] {
        const Recognition found = self->recognize(image, Level::accurate, codes);
        // On failure the pieces are dropped and only the error goes back.
        if (found.failed)
            return ReadOutcome{{}, true, found.error};
        return ReadOutcome{TextReader::result(found.pieces, found.codes, keepLineBreaks, codes), false, {}};
    });
}

QFuture<QStringList> TextRecognizer::lines(const QImage& image)
{
    return runOffThread<QStringList>([self = shared_from_this(), image] {
        // A failed pass still hands over whatever pieces it has, normally none.
        return TextReader::lines(self->recognize(image, Level::fast, false).pieces);
    });
}

namespace {
class UnavailableTextRecognizer : public TextRecognizer {
public:
    Recognition recognize(const QImage&, Level, bool) override
    {
        return Recognition{{}, {}, true, QStringLiteral("Text recognition is not available on this system.")};
    }
};
} // namespace

std::shared_ptr<TextRecognizer> TextRecognizer::unavailable()
{
    return std::make_shared<UnavailableTextRecognizer>();
}
