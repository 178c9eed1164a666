/*
 * Unsent reports wait as files in a folder, and these tests cover where a report may be placed and
 * which files count as waiting. The tests write the files directly instead of through the outbox,
 * which lets them set ages and add entries that must be passed over. Every path lies below a
 * temporary folder owned by the fixture.
 */
#include "KettlewingKit/Feedback/Outbox.h"

#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

// Each test gets its own fixture, whose temporary folder is removed with it. The outbox folder is
// not created here, so a test that writes files must create it first.
class OutboxTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }
    fs::path folder() const { return root() / "Kettlewing" / "outbox"; }
    QTemporaryDir m_dir;
};
} // namespace

TEST_F(OutboxTest, aPlaceIsOnlyForOurIdsAndWhileThereIsRoom)
{
    EXPECT_EQ(Outbox::place(folder(), "../escape").error, "Couldn't save the report (its id isn't valid).");
    const QString id = newReportId();
    // The folder does not exist yet, so a place is worked out without needing it.
    EXPECT_EQ(Outbox::place(folder(), id).file, folder() / (id.toStdString() + ".json"));

    fs::create_directories(folder());
    QString first;
    // Fills the folder to the limit and keeps the first id. Replacing that report adds no file,
    // which is why it is still allowed when a new id is refused.
    for (int i = 0; i < Outbox::capacity; ++i) {
        const QString waitingId = newReportId();
        if (i == 0) first = waitingId;
        std::ofstream(folder() / (waitingId.toStdString() + ".json")) << "{}";
    }
    EXPECT_EQ(Outbox::place(folder(), newReportId()).error,
              "Couldn't save the report: 200 reports are already waiting to send.");
    EXPECT_TRUE(Outbox::place(folder(), first).error.isEmpty()) << "a waiting report may be replaced";
}

// Only regular files named as the sender names a report wait: "<id>.json" with an id written as
// ours, never a link, a FIFO, a folder or another name.
TEST_F(OutboxTest, waitingIsOldestFirstAndOnlyReportsStoredAsOurs)
{
    fs::create_directories(folder());
    const auto put = [&](const std::string& name, int ageSeconds) {
        // The stream is closed at the end of this statement. The time must be set afterwards,
        // since writing would move it to now.
        std::ofstream(folder() / name) << name;
        fs::last_write_time(folder() / name,
                            fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    };
    const std::string a = newReportId().toStdString() + ".json", b = newReportId().toStdString() + ".json",
                      c = newReportId().toStdString() + ".json";
    // Ages of 30, 10 and 20 seconds must list as b, c, a, which differs from the order of writing.
    put(b, 30);
    put(a, 10);
    put(c, 20);
    // The wrongly named files are older than the real reports, so one that slipped through would
    // head the list.
    put("notes.txt", 40);
    put(newReportId().toStdString() + ".JSON", 50);
    put("report.json", 50);
    put(newReportId().toUpper().toStdString() + ".json", 50);
    // These three have valid names and fail by their kind alone. The link leads to a real report,
    // which would otherwise be counted twice.
    fs::create_directory(folder() / (newReportId().toStdString() + ".json"));
    fs::create_symlink(folder() / a, folder() / (newReportId().toStdString() + ".json"));
    ASSERT_EQ(::mkfifo((folder() / (newReportId().toStdString() + ".json")).c_str(), 0600), 0);
    const auto list = Outbox::waiting(folder());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].filename(), b);
    EXPECT_EQ(list[1].filename(), c);
    EXPECT_EQ(list[2].filename(), a);
    EXPECT_EQ(Outbox::count(folder()), 3);
    EXPECT_EQ(Outbox::read(folder() / "missing.json"), std::nullopt);
}
