/*
 * Checks the path helpers behind file search: which paths may be shown, which lie under given
 * folders, which glob patterns a query turns into, and how found paths are ordered and cut to a
 * limit. They work on plain strings here, so the paths need not exist.
 */
#include "KettlewingKit/Run/RunFiles.h"

#include <gtest/gtest.h>

namespace {
TEST(RunFiles, shouldDropHiddenFilesAndWhatHiddenFoldersHold)
{
    EXPECT_TRUE(RunFiles::visible(QStringLiteral("/home/u/report.pdf")));
    // Only a component that begins with a dot hides a path; dots further in don't count.
    EXPECT_TRUE(RunFiles::visible(QStringLiteral("/home/u/a..b/x")));
    EXPECT_FALSE(RunFiles::visible(QStringLiteral("/home/u/.cache/report.pdf")));
    EXPECT_FALSE(RunFiles::visible(QStringLiteral("/home/u/.report.pdf")));
    EXPECT_TRUE(RunFiles::visible(QStringLiteral("/home//u/report")));
}

TEST(RunFiles, shouldKeepPathsInsideTheFoldersOnly)
{
    const QStringList folders{QStringLiteral("/home/u"), QStringLiteral("/media/")};
    EXPECT_TRUE(RunFiles::inside(QStringLiteral("/home/u/a"), folders));
    EXPECT_TRUE(RunFiles::inside(QStringLiteral("/media/usb/a"), folders));
    // "/home/users" begins with the characters of "/home/u", so a match must end at a component
    // boundary.
    EXPECT_FALSE(RunFiles::inside(QStringLiteral("/home/users/a"), folders));
    EXPECT_FALSE(RunFiles::inside(QStringLiteral("/etc/passwd"), folders));
}

TEST(RunFiles, shouldAskForNamesStartingWithTheQueryFirstAndEscapeGlobCharacters)
{
    EXPECT_EQ(RunFiles::locatePatterns(QStringLiteral("report")),
              (QStringList{"report*", "*[-_. ]report*", "*report*"}));
    // In the C++ literals "\\" is one backslash. Each glob character in the query gains one in
    // front.
    EXPECT_EQ(RunFiles::locatePatterns(QStringLiteral("a*b?[c]\\")).last(), "*a\\*b\\?\\[c\\]\\\\*");
    EXPECT_EQ(RunFiles::locatePatterns(QStringLiteral("-v")).first(), "-v*");
}

TEST(RunFiles, shouldRankByTheLastComponentWithListOrderBreakingTies)
{
    const QStringList paths{"/h/x/zz", "/h/notes-old.txt", "/h/Notes", "/h/my notes", "/h/notes.txt/"};
    EXPECT_EQ(RunFiles::rank(QStringLiteral("notes"), paths, 4),
              (QStringList{"/h/Notes", "/h/notes.txt/", "/h/notes-old.txt", "/h/my notes"}));
    // Nothing matches "qq", yet paths are still returned, in list order up to the limit.
    EXPECT_EQ(RunFiles::rank(QStringLiteral("qq"), paths, 2), (QStringList{"/h/x/zz", "/h/notes-old.txt"}));
    EXPECT_TRUE(RunFiles::rank(QStringLiteral("notes"), paths, -3).isEmpty());
}
} // namespace
