#include "Platform/Linux/LocateFileSearch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace {
// A tree of files and a plocate index of it, built by updatedb without any system settings.
class LocateFileSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that the suite's teardown can delete it, and the tree with it, at a
        // known moment.
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        root = dir->path() + QStringLiteral("/home");
        for (const char* f : {"report-2024.pdf", "Report.txt", ".hidden-report", ".cache/report-cached.pdf",
                              "docs/old report.odt", "docs/-v report", "docs/star*report", "docs/other.txt"})
            touch(root + u'/' + QString::fromUtf8(f));
        // Indexed like the rest but outside the home folder, so a search limited to that folder
        // must filter it out itself.
        touch(dir->path() + QStringLiteral("/elsewhere/report-outside.pdf"));
        // Sixty weaker names listed before the folder that holds the one named as asked.
        crowd = dir->path() + QStringLiteral("/crowd");
        for (int i = 1; i <= 60; ++i)
            touch(crowd + QStringLiteral("/aa/myreport-%1.txt").arg(i));
        touch(crowd + QStringLiteral("/aa/old-report.txt"));
        touch(crowd + QStringLiteral("/zz/deep/report.pdf"));
        touch(crowd + QStringLiteral("/zz/deep/Reports"));
        database = dir->path() + QStringLiteral("/index.db");
        const QString updatedb = QStandardPaths::findExecutable(QStringLiteral("updatedb"));
        ASSERT_FALSE(updatedb.isEmpty())
            << "plocate's updatedb is missing (scripts/packages.txt installs it)";
        QProcess p;
        // The empty prune lists override the system's configuration, which often leaves out
        // temporary folders, and this tree lies in one. "-l no" builds an index that does not ask
        // for visibility checks when it is read.
        p.start(updatedb,
                {QStringLiteral("-o"), database, QStringLiteral("-U"), dir->path(), QStringLiteral("-l"),
                 QStringLiteral("no"), QStringLiteral("--prunepaths"), QString(),
                 QStringLiteral("--prunenames"), QString(), QStringLiteral("--prunefs"), QString()});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    static void touch(const QString& path)
    {
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Sorts the names so that tests can compare them whatever order the search returns. The sort
    // goes by character code, which puts "Report.txt" before "docs" and "report-2024.pdf" last.
    QStringList found(const QString& query, int cap = 50)
    {
        LocateFileSearch search(database, {root});
        std::atomic<bool> cancel = false;
        const auto r = search.search(query, cap, 2.0, cancel);
        EXPECT_TRUE(r.started);
        QStringList names;
        // Cuts off the root and the slash after it, so "<root>/docs/other.txt" becomes
        // "docs/other.txt".
        for (const QString& p : r.paths)
            names.append(p.mid(root.size() + 1));
        names.sort();
        return names;
    }

    static void TearDownTestSuite() { delete dir; }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString root;
    static inline QString crowd;
    static inline QString database;
};

TEST_F(LocateFileSearchTest, shouldFindNamesIgnoringCaseButNothingHiddenOrOutsideTheFolders)
{
    // Missing here are the file whose own name starts with a dot and the one inside a folder that
    // does; both are in the index.
    EXPECT_EQ(found(QStringLiteral("report")),
              (QStringList{"Report.txt", "docs/-v report", "docs/old report.odt", "docs/star*report",
                           "report-2024.pdf"}));
}

TEST_F(LocateFileSearchTest, shouldTakeQueriesThatLookLikeOptionsOrGlobsAsNames)
{
    EXPECT_EQ(found(QStringLiteral("-v")), (QStringList{"docs/-v report"}));
    EXPECT_EQ(found(QStringLiteral("star*")), (QStringList{"docs/star*report"}));
    // Read as a glob this would match names such as "report-2024.pdf", but no name holds these
    // three characters literally.
    EXPECT_EQ(found(QStringLiteral("r*t")), QStringList{});
}

TEST_F(LocateFileSearchTest, shouldStopAtTheCap)
{
    EXPECT_EQ(found(QStringLiteral("report"), 2).size(), 2);
}

// The crowd has 63 matches: 60 "myreport" files, "old-report.txt", and the two in zz/deep. With a
// cap of 48, taking matches in listing order would fill up in the aa folder and never reach the
// best two, so ranking has to come before the cut.
TEST_F(LocateFileSearchTest, shouldReadTheBestNamesFirstWhenMoreMatchThanTheCap)
{
    LocateFileSearch search(database, {crowd});
    std::atomic<bool> cancel = false;
    // Four times the launcher's twelve rows.
    const auto r = search.search(QStringLiteral("report"), 48, 10.0, cancel);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.paths.size(), 48);
    // Named as asked or starting so first, then a word starting so, then the rest.
    QStringList best = r.paths.mid(0, 2);
    best.sort();
    EXPECT_EQ(best, (QStringList{crowd + "/zz/deep/Reports", crowd + "/zz/deep/report.pdf"}));
    EXPECT_EQ(r.paths[2], crowd + "/aa/old-report.txt");
    // removeDuplicates() returns how many items it removed, so zero means each path came once.
    EXPECT_EQ(QStringList(r.paths).removeDuplicates(), 0);

    // With room for all, every name holding the query comes, each once.
    const auto all = search.search(QStringLiteral("report"), 100, 10.0, cancel);
    EXPECT_EQ(all.paths.size(), 63);
    EXPECT_EQ(QStringList(all.paths).removeDuplicates(), 0);
}

TEST_F(LocateFileSearchTest, shouldEndASlowSearchAtTheDeadline)
{
    // A stand-in that prints one path and then says nothing for a long time.
    const QString script = dir->path() + QStringLiteral("/slow-locate");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // exec replaces the shell with sleep, so ending the started process ends the sleep too and
    // leaves no child holding the output pipe open.
    f.write(QStringLiteral("#!/bin/sh\necho '%1/report-2024.pdf'\nexec sleep 30\n").arg(root).toUtf8());
    // Must come before the search: it flushes the script, and Linux refuses to run a file that is
    // still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LocateFileSearch search({}, {root}, {script});
    std::atomic<bool> cancel = false;
    const auto start = std::chrono::steady_clock::now();
    const auto r = search.search(QStringLiteral("report"), 10, 0.5, cancel);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.started);
    // The path printed before the deadline is kept; running out of time does not empty the result.
    EXPECT_EQ(r.paths, QStringList{root + QStringLiteral("/report-2024.pdf")});
    // Far above the 0.5 second limit to allow for a busy machine, yet well below the script's 30
    // seconds.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(LocateFileSearchTest, shouldWalkTheHomeFolderWithoutAnIndexTool)
{
    LocateFileSearch search({}, {QDir::homePath()}, {dir->path() + QStringLiteral("/no-such-locate")});
    // Written after the search object is made, so the walk must read the folders when asked. The
    // exact comparison below also needs a home folder with no other visible name holding "report".
    touch(QDir::homePath() + QStringLiteral("/walked/My Report.txt"));
    touch(QDir::homePath() + QStringLiteral("/.secret/report.txt"));
    std::atomic<bool> cancel = false;
    const auto r = search.search(QStringLiteral("report"), 10, 2.0, cancel);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.paths, QStringList{QDir::homePath() + QStringLiteral("/walked/My Report.txt")});
}
} // namespace
