/*
 * Reads picture headers from text files and, in place of resizing, writes a line of text saying
 * what was asked for. A write calls the hook, records the job, then goes through cancel, the set
 * failure and the type list before it creates the destination. Jobs that end in one of those
 * failures are therefore in `jobs` too.
 */
#pragma once

#include "Platform/ImageResizer.h"

#include <QFile>
#include <QRegularExpression>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <vector>

// "Pictures" that are text: a file beginning "fake-picture <w>x<h> <mime type> [o<orientation>]"
// has that header. A write makes the destination (never replacing) holding
// "resized <w>x<h> <mime type> crop=<0|1> q=<quality>". `failure` fails every write with it;
// `beforeWrite` runs first on the writing thread (tests hold a run there).
class FakeImageResizer : public ImageResizer {
public:
    std::optional<Header> header(const std::filesystem::path& picture) override
    {
        QFile f(QString::fromStdString(picture.string()));
        std::error_code ec;
        // The status call fills `ec` before `ec` is tested, and the file is opened only once both
        // checks have passed.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(picture, ec)) || ec ||
            !f.open(QIODevice::ReadOnly))
            return std::nullopt;
        static const QRegularExpression pattern(
            QStringLiteral("^fake-picture (\\d+)x(\\d+) (\\S+)(?: o([1-8]))?"));
        // "fake-picture 4000x3000 image/jpeg o6" gives 4000, 3000, image/jpeg and orientation 6;
        // without the last part the header keeps its default orientation.
        const auto m = pattern.match(QString::fromLatin1(f.read(128)));
        if (!m.hasMatch()) return std::nullopt;
        Header h;
        h.width = m.captured(1).toLongLong();
        h.height = m.captured(2).toLongLong();
        h.mimeType = m.captured(3);
        if (!m.captured(4).isEmpty()) h.orientation = m.captured(4).toInt();
        return h;
    }

    Failure write(const Job& job, const std::atomic<bool>* cancel = nullptr) override
    {
        // Called outside the lock, so a hook that blocks holds up its own write and no other. A
        // cancel set while it waits is seen below.
        if (beforeWrite) beforeWrite(job);
        {
            std::lock_guard lock(m_mutex);
            jobs.push_back(job);
        }
        if (cancel && cancel->load()) return Failure::cancelled;
        if (failure != Failure::none) return failure;
        if (!writable.contains(job.mimeType)) return Failure::cantWrite;
        // O_EXCL makes the open fail when the name is taken, even by a dangling link, so what is
        // there stays untouched.
        const int fd = ::open(job.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd < 0) return Failure::cantWrite;
        const std::string text = "resized " + std::to_string(job.width) + "x" + std::to_string(job.height) +
                                 " " + job.mimeType.toStdString() + " crop=" + (job.crop ? "1" : "0") +
                                 " q=" + std::to_string(job.quality);
        // A short write counts as not saved, just like a failed one.
        const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        return ok ? Failure::none : Failure::notSaved;
    }

    QStringList writableTypes() override { return writable; }

    static std::string picture(int w, int h, const char* mimeType = "image/jpeg", int orientation = 1)
    {
        return "fake-picture " + std::to_string(w) + "x" + std::to_string(h) + " " + mimeType + " o" +
               std::to_string(orientation);
    }

    QStringList writable{QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                         QStringLiteral("image/heic"), QStringLiteral("image/tiff"),
                         QStringLiteral("image/gif")};
    Failure failure = Failure::none;
    std::function<void(const Job&)> beforeWrite;
    std::vector<Job> jobs;

private:
    std::mutex m_mutex;
};
