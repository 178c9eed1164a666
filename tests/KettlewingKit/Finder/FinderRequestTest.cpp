/*
 * A menu choice travels as a URL that holds an action, a token, an optional folder and template,
 * and any number of paths. The tests check the written form, then that reading gives back the same
 * request, then what reading refuses. Reading judges the form of the URL and is lenient about its
 * content: a relative path or a short token is accepted there. The path and token checks at the
 * end cover that content as separate steps.
 */
#include "KettlewingKit/Finder/FinderRequest.h"

#include <gtest/gtest.h>

namespace {
// Two UUIDs of 36 characters joined without a separator, 72 in all.
const std::string token = "0F3A1B2C-0000-4000-8000-00000000000A1B2C3D4E-5F60-4000-8000-000000000001";

// An omitted folder is absent, which is not the same as an empty one: the empty one is written
// into the URL and the absent one is not.
FinderRequest request(FinderAction action, std::vector<std::string> paths,
                      std::optional<std::string> folder = {}, std::optional<std::string> templateName = {})
{
    return FinderRequest{action, std::move(paths), std::move(folder), std::move(templateName), token};
}
} // namespace

TEST(FinderRequest, urlIsWrittenInTheFixedOrder)
{
    // The order is token, folder, template, then the paths in the order given. The literal
    // comparison would fail if any part moved.
    EXPECT_EQ(request(FinderAction::rename, {"/home/me/a.txt", "/home/me/b c.txt"}, "/home/me").url(),
              "kettlewing://finder/rename?token=" + token +
                  "&folder=/home/me&p=/home/me/a.txt&p=/home/me/b%20c.txt");
    EXPECT_EQ(request(FinderAction::newFile, {}, "", "Text Document").url(),
              "kettlewing://finder/newFile?token=" + token + "&folder=&template=Text%20Document");
    EXPECT_EQ(request(FinderAction::printDialog, {}).url(), "kettlewing://finder/printDialog?token=" + token);
    // Characters that could end or split a value are escaped, and so is the plus sign. A space
    // becomes %20. The slash and question mark stay, as a query may contain them.
    EXPECT_EQ(FinderUrl::encodeComponent("a&b=c+d/e%f#g h?"), "a%26b%3Dc+d/e%25f%23g%20h?");
}

TEST(FinderRequest, everyRequestReadsBackUnchanged)
{
    // The paths hold the URL's own separators, text outside ASCII and bytes that are not valid
    // UTF-8, so they must be carried as bytes. Repeated, relative and empty paths come back too:
    // nothing is merged or dropped on the way.
    const std::vector<FinderRequest> cases = {
        request(FinderAction::print, {}),
        request(FinderAction::printDialog, {"/a b/c d"}),
        request(FinderAction::rename, {"/x/a&b=c", "/x/1+1", "/x/100%", "/x/#tag", "/x/?q"}, "/x"),
        request(FinderAction::resize, {"/Bilder/Grüße.jpg", "/写真/猫.png"}),
        // Bytes that are not UTF-8: Latin-1 "é", a lone continuation byte, a control byte.
        request(FinderAction::locksmith, {std::string("/data/caf\xe9"), std::string("/data/\x80\x01")}),
        request(FinderAction::newFile, {}, "", "-"),
        request(FinderAction::newFile, {}, "/home/me/Desktop", "Web Page.html"),
        request(FinderAction::rename, {"/same", "/same", "relative", ""}),
    };
    for (const auto& sent : cases) {
        const auto read = FinderRequest::fromUrl(sent.url());
        ASSERT_TRUE(read) << sent.url();
        EXPECT_EQ(*read, sent) << sent.url();
    }
}

TEST(FinderRequest, readingFollowsTheFirstItemAndRefusesWhatIsMalformed)
{
    // The last three members have defaults, so a refused row can leave them out. They are compared
    // only when the URL reads.
    struct Case {
        const char* url;
        bool reads;
        const char* token = "";
        std::vector<std::string> paths = {};
        std::optional<std::string> folder = {};
    };
    // The first item of a name decides, even without a value: "token&token=T" is refused, and
    // "folder&folder=/x" gives no folder while "folder=&folder=/x" gives an empty one. For paths a
    // bare "p" adds nothing, "p=" adds an empty path, and "P" is another name. A plus sign stays a
    // plus sign, and the part after "#" is ignored.
    const std::vector<Case> cases = {
        {"kettlewing://finder/rename?token=T", true, "T"},
        {"kettlewing://finder/rename", false},
        {"kettlewing://finder/rename?token=", false},
        {"kettlewing://finder/rename?token&token=T", false},
        {"kettlewing://finder/rename?p=/a&token=T1&token=T2&p=/b", true, "T1", {"/a", "/b"}},
        {"kettlewing://finder/rename?token=T&folder&folder=/x", true, "T", {}, std::nullopt},
        {"kettlewing://finder/rename?token=T&folder=&folder=/x", true, "T", {}, ""},
        {"kettlewing://finder/rename?token=T&p&p=&P=/big", true, "T", {""}},
        {"kettlewing://finder/rename?token=T&p=a+b", true, "T", {"a+b"}},
        {"kettlewing://finder/rename?token=T&p=/a#p=/b", true, "T", {"/a"}},
        {"kettlewing://finder/rename?token=T&p=%2Fa%20b%ff", true, "T", {"/a b\xff"}},
        {"kettlewing://finder/Rename?token=T", false},
        {"kettlewing://finder/rename/?token=T", false},
        {"kettlewing://finder/rename/x?token=T", false},
        {"kettlewing://Finder/rename?token=T", false},
        {"Kettlewing://finder/rename?token=T", false},
        {"kettlewing://user@finder/rename?token=T", false},
        {"kettlewing:finder/rename?token=T", false},
        {"kettlewing:///rename?token=T", false},
        {"https://finder/rename?token=T", false},
        {"kettlewing://finder/?token=T", false},
        {"kettlewing://finder?token=T", false},
        {"kettlewing://finder/%72ename?token=T", true, "T"},
        {"kettlewing://finder/rename?token=T&p=%4", false},
        {"kettlewing://finder/rename?token=T&p=%zz", false},
        {"kettlewing://finder/rename?token=T&p=/a b", false},
        {"kettlewing://finder/rename?token=T&p=/caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        // Scheme, host and action must match in case, with no user name and no extra slash. The
        // action is decoded before it is matched, so "%72ename" reads as rename. A broken percent
        // escape, a raw space or a raw byte outside ASCII refuses the whole URL, not just that
        // path.
        const auto read = FinderRequest::fromUrl(c.url);
        ASSERT_EQ(bool(read), c.reads) << c.url;
        // A refused row ends here, as there is no request to look into.
        if (!read) continue;
        EXPECT_EQ(read->token, c.token) << c.url;
        EXPECT_EQ(read->paths, c.paths) << c.url;
        EXPECT_EQ(read->folder, c.folder) << c.url;
    }
}

TEST(FinderRequest, anEmptyTokenIsWrittenButNeverReadBack)
{
    FinderRequest sent = request(FinderAction::print, {"/a"});
    // Writing does not check the token, so the refusal comes from the reading side.
    sent.token.clear();
    EXPECT_EQ(sent.url(), "kettlewing://finder/print?token=&p=/a");
    EXPECT_FALSE(FinderRequest::fromUrl(sent.url()));
}

TEST(FinderRequest, actionsAreMatchedExactly)
{
    for (FinderAction action : allFinderActions)
        EXPECT_EQ(finderActionFromRaw(rawValue(action)), action);
    EXPECT_FALSE(finderActionFromRaw("Print"));
    EXPECT_FALSE(finderActionFromRaw("print "));
    EXPECT_FALSE(finderActionFromRaw(""));
}

TEST(FinderShared, onlyAbsoluteNormalisedPathsAreSafe)
{
    // Dots are allowed as part of a longer name such as "..a" or ".hidden", and refused when they
    // are the whole of a component. The root may end in a slash; "/a/" may not.
    for (const char* safe : {"/", "/a", "/home/me/a b.txt", "/x/..a/b..", "/x/.hidden", "/x/caf\xe9"})
        EXPECT_TRUE(FinderShared::isSafePath(safe)) << safe;
    for (std::string_view unsafe :
         {"", "a", "./a", "~/a", "/a/", "//a", "/a//b", "/a/./b", "/a/../b", "/..", "/a/.", "/a/.."})
        EXPECT_FALSE(FinderShared::isSafePath(unsafe)) << unsafe;
    // The length is given because a plain literal would be read up to the zero byte, as "/a",
    // which passes.
    EXPECT_FALSE(FinderShared::isSafePath(std::string_view("/a\0b", 4)));

    // The folder is checked along with the paths. One bad path fails the whole request, while an
    // absent folder, as in the next line, is simply not checked.
    EXPECT_TRUE(request(FinderAction::rename, {"/a", "/b"}, "/").hasSafePaths());
    EXPECT_FALSE(request(FinderAction::rename, {"/a", "b"}).hasSafePaths());
    EXPECT_FALSE(request(FinderAction::newFile, {}, "").hasSafePaths())
        << "an empty folder is present and not safe";
}

TEST(FinderShared, tokenFormIsTwoUpperCaseUuids)
{
    EXPECT_TRUE(FinderShared::isTokenForm(token));
    std::string lower = token;
    // Only the case of one letter changes here, from F to f, and that is enough to fail.
    lower[1] = 'f';
    EXPECT_FALSE(FinderShared::isTokenForm(lower));
    // One character short of the full 72; the next line tries a single whole UUID.
    EXPECT_FALSE(FinderShared::isTokenForm(token.substr(0, 71)));
    EXPECT_FALSE(FinderShared::isTokenForm(token.substr(0, 36)));
    EXPECT_FALSE(FinderShared::isTokenForm(""));
    std::string noDash = token;
    // Position 8 holds the first dash, so the length stays right and the layout alone is wrong.
    noDash[8] = '0';
    EXPECT_FALSE(FinderShared::isTokenForm(noDash));

    EXPECT_TRUE(FinderShared::sameToken(token, token));
    // The shorter text matches as far as it goes, in either position, so the lengths have to be
    // part of the comparison.
    EXPECT_FALSE(FinderShared::sameToken(token, token.substr(0, 71)));
    EXPECT_FALSE(FinderShared::sameToken(token.substr(0, 71), token));
    EXPECT_FALSE(FinderShared::sameToken("", token));
}
