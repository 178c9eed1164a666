/*
 * Checks how os-release text becomes a name and a major version, and which file that text is taken
 * from. A table of texts drives OsRelease::parse on its own, without a file. Two further tests
 * give OsRelease a list of paths and ask it for name and majorVersion, with real files in a test
 * folder.
 */
#include "Platform/Linux/OsRelease.h"

#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
struct OsReleaseCase {
    const char* name;
    const char* text;
    const char* expectedName;
    int expectedMajor;
};

class OsReleaseParse : public ::testing::TestWithParam<OsReleaseCase> {};

TEST_P(OsReleaseParse, readsNameAndMajorVersion)
{
    const auto& c = GetParam();
    const auto fields = OsRelease::parse(c.text);
    EXPECT_EQ(fields.name, QString::fromUtf8(c.expectedName));
    EXPECT_EQ(fields.major, c.expectedMajor);
}

// The major version is the number at the front of VERSION_ID: "22.04" gives 22. A value without
// one, such as rolling, gives 0, and so does a missing line.
const OsReleaseCase osReleaseCases[] = {
    {"debianBookworm",
     "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n",
     "Debian GNU/Linux", 12},
    {"dottedVersionKeepsLeadingNumber", "NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "Ubuntu", 22},
    {"singleQuotesAndEscapes", "NAME='Some OS'\nVERSION_ID=3\n# NAME=Commented\n", "Some OS", 3},
    {"escapedQuoteInsideDoubleQuotes", "NAME=\"Say \\\"hi\\\" OS\"\n", "Say \"hi\" OS", 0},
    {"rollingReleaseHasNoNumber", "NAME=\"Arch Linux\"\nVERSION_ID=rolling\n", "Arch Linux", 0},
    {"noVersionLine", "NAME=Gentoo\n", "Gentoo", 0},
    {"garbageLinesSkipped", "=oops\nnot a pair\nNAME=Ok\n\n", "Ok", 0},
    {"empty", "", "", 0},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(OsRelease, OsReleaseParse, ::testing::ValuesIn(osReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OsRelease, readsTheFirstFileThatExistsEachTime)
{
    const std::filesystem::path dir = TestEnvironment::freshFolder("osrelease");
    const auto missing = dir / "missing";
    const auto present = dir / "os-release";
    // The QFile closes when the lambda ends, so the text is in the file before OsRelease reads it.
    auto write = [&](const QByteArray& text) {
        QFile f(present);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("NAME=First\nVERSION_ID=14\n");
    OsRelease os({missing, present});
    EXPECT_EQ(os.name(), "First");
    EXPECT_EQ(os.majorVersion(), 14);
    // Same object, new content: 27 instead of 14 shows that the first answer isn't kept.
    write("NAME=First\nVERSION_ID=27\n");
    EXPECT_EQ(os.majorVersion(), 27);
}

TEST(OsRelease, noReadableFileGivesUnknown)
{
    OsRelease os({std::filesystem::path(TestEnvironment::freshFolder("none")) / "nothing"});
    EXPECT_TRUE(os.name().isEmpty());
    EXPECT_EQ(os.majorVersion(), 0);
}
} // namespace
