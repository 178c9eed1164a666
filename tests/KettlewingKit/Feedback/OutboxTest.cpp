#include "KettlewingKit/Feedback/Outbox.h"

#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

unsigned mode(const fs::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

class OutboxTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }
    fs::path folder() const { return root() / "Kettlewing" / "outbox"; }
    QTemporaryDir m_dir;
};
} // namespace

TEST_F(OutboxTest, queueMakesOwnerOnlyFoldersAndFiles)
{
    EXPECT_EQ(Outbox::count(folder()), 0);
    EXPECT_TRUE(Outbox::waiting(folder()).empty());
    const QString id = newReportId();
    EXPECT_EQ(Outbox::queue(folder(), id, "{\"a\":1}"), "");
    EXPECT_EQ(mode(root() / "Kettlewing"), 0700u);
    EXPECT_EQ(mode(folder()), 0700u);
    const fs::path file = folder() / (id.toStdString() + ".json");
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(Outbox::read(file), QByteArray("{\"a\":1}"));
    // Queued again under the same id: replaced, not added.
    EXPECT_EQ(Outbox::queue(folder(), id, "{\"a\":2}"), "");
    EXPECT_EQ(Outbox::count(folder()), 1);
    EXPECT_EQ(Outbox::read(file), QByteArray("{\"a\":2}"));
    EXPECT_TRUE(Outbox::remove(file));
    EXPECT_EQ(Outbox::count(folder()), 0);
}

TEST_F(OutboxTest, refusesWhatItCannotKeep)
{
    EXPECT_NE(Outbox::queue(folder(), "../escape", "x"), "");
    EXPECT_FALSE(fs::exists(root() / "Kettlewing" / "escape.json"));
    // A file where the folder should be: the failure is reported, not swallowed.
    fs::create_directories(root() / "Kettlewing");
    std::ofstream(folder()) << "x";
    EXPECT_NE(Outbox::queue(folder(), newReportId(), "x"), "");
}

TEST_F(OutboxTest, isBoundedButAWaitingReportMayBeReplaced)
{
    QString first;
    for (int i = 0; i < Outbox::capacity; ++i) {
        const QString id = newReportId();
        if (i == 0) first = id;
        ASSERT_EQ(Outbox::queue(folder(), id, "{}"), "");
    }
    const QString full = Outbox::queue(folder(), newReportId(), "{}");
    EXPECT_TRUE(full.contains("200 reports")) << full.toStdString();
    EXPECT_EQ(Outbox::queue(folder(), first, "{\"again\":1}"), "");
    EXPECT_EQ(Outbox::count(folder()), Outbox::capacity);
}

TEST_F(OutboxTest, waitingIsOldestFirstAndOnlyJson)
{
    fs::create_directories(folder());
    const auto put = [&](const char* name, int ageSeconds) {
        std::ofstream(folder() / name) << name;
        fs::last_write_time(folder() / name,
                            fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    };
    put("b.json", 30);
    put("a.json", 10);
    put("c.json", 20);
    put("notes.txt", 40);
    put("d.JSON", 50);
    fs::create_directory(folder() / "e.json");
    const auto list = Outbox::waiting(folder());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].filename(), "b.json");
    EXPECT_EQ(list[1].filename(), "c.json");
    EXPECT_EQ(list[2].filename(), "a.json");
    EXPECT_EQ(Outbox::count(folder()), 3);
    EXPECT_EQ(Outbox::read(folder() / "missing.json"), std::nullopt);
}
