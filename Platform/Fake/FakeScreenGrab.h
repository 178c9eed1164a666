#pragma once

#include "Platform/ScreenGrab.h"

#include <QMutex>
#include <QPromise>

#include <vector>

// Hands out the stills a test gives it. Captures can be held open, so that a test
// can end an overlay while its capture is still running and finish it afterwards.
class FakeScreenGrab : public ScreenGrab {
public:
    // The shots every capture returns, and no failure.
    void setShots(QList<Shot> shots)
    {
        QMutexLocker lock(&m_mutex);
        m_outcome = Outcome{std::move(shots), false, {}};
    }
    // Convenience: one shot per image, at the given scale, side by side from the origin.
    void setImages(const QList<QImage>& images, double scale = 1)
    {
        QList<Shot> shots;
        int x = 0;
        for (const QImage& image : images) {
            if (auto shot = Shot::fromImage(image, scale)) {
                shot->frame.moveLeft(x);
                x += shot->frame.width();
                shots.append(*shot);
            }
        }
        setShots(std::move(shots));
    }
    // Every capture fails with this description.
    void failWith(QString error)
    {
        QMutexLocker lock(&m_mutex);
        m_outcome = Outcome::failure(std::move(error));
    }
    // While held, captureAll() returns futures that finish only on release().
    void hold(bool held) { m_held = held; }
    // Finishes every held capture with the current shots or failure.
    void release()
    {
        std::vector<std::shared_ptr<QPromise<Outcome>>> pending;
        pending.swap(m_pending);
        for (auto& p : pending) {
            p->addResult(currentOutcome());
            p->finish();
        }
    }
    int pendingCount() const { return int(m_pending.size()); }
    int captureCount() const { return m_captures; }

    QFuture<Outcome> captureAll() override
    {
        ++m_captures;
        auto promise = std::make_shared<QPromise<Outcome>>();
        promise->start();
        QFuture<Outcome> future = promise->future();
        if (m_held) {
            m_pending.push_back(promise);
        } else {
            promise->addResult(currentOutcome());
            promise->finish();
        }
        return future;
    }

    Outcome capture(const QList<Target>&, const QList<quintptr>&) override { return currentOutcome(); }

private:
    Outcome currentOutcome() const
    {
        QMutexLocker lock(&m_mutex);
        return m_outcome;
    }

    mutable QMutex m_mutex;
    Outcome m_outcome;
    bool m_held = false;
    int m_captures = 0;
    std::vector<std::shared_ptr<QPromise<Outcome>>> m_pending;
};
