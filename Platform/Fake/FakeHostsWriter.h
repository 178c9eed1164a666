#pragma once

#include "Platform/PrivilegedHostsWriter.h"

#include <QCoreApplication>
#include <QTimer>
#include <optional>
#include <vector>

// A hosts file in memory. Writes are answered on the next turn of the event loop, as the real
// one answers later; `answer`, when set, replaces the outcome of the next writes.
class FakeHostsWriter : public PrivilegedHostsWriter {
public:
    QByteArray bytes = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
    QString readError;
    QString setup;
    std::optional<Result> answer;
    // What each write was handed.
    std::vector<std::pair<QByteArray, QByteArray>> writes;

    QString path() const override { return QStringLiteral("/etc/hosts"); }
    Loaded read() override { return readError.isEmpty() ? Loaded{bytes, {}} : Loaded{{}, readError}; }
    void write(const QByteArray& text, const QByteArray& loaded, Done done) override
    {
        writes.emplace_back(text, loaded);
        Result result{Outcome::Saved, {}};
        if (answer)
            result = *answer;
        else if (loaded != bytes)
            result = {Outcome::Failed,
                      QStringLiteral("/etc/hosts changed since it was loaded; revert to see it")};
        if (result.outcome == Outcome::Saved) bytes = text;
        QTimer::singleShot(0, QCoreApplication::instance(), [done, result] { done(result); });
    }
    QString setupNote() const override { return setup; }
};
