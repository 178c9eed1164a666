// The file-manager extension's own code: what it reads of the app's preferences, the menus
// those values give, the request an entry's arguments ask for, and a request handed to the
// app's real instance channel.
#include "KettlewingFinder/FinderExtension.h"

#include "KettlewingFinder/FinderArguments.h"
#include "Platform/Linux/LocalInstanceChannel.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {
// Puts the text in a file of its own and returns the path for the readers under test. The file is
// closed when f goes out of scope, so they open complete contents, cut short in JSON only where a
// case is.
std::string writePreferences(const std::string& json)
{
    const std::string folder = TestEnvironment::freshFolder("prefs");
    const std::string path = folder + "/preferences.json";
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json.c_str());
    return path;
}

// Takes one level of the menu only. A submenu has to be passed in by itself, as the test of the
// stored tools does with background[0].submenu.
std::vector<std::string> titles(const std::vector<FinderMenuItem>& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu)
        out.push_back(item.title);
    return out;
}

// Plain letters need no escaping in JSON, so the token can be joined into the preferences text
// below as it is.
const std::string token(72, 'A');
} // namespace

TEST(FinderExtensionShared, shouldReadTheThreeValuesAndTakeWrongTypesAsMissing)
{
    struct Case {
        const char* name;
        std::string json;
        std::set<std::string> tools;
        // nullopt means the preferences give no token. An empty text is a token that was given, so
        // the two must stay apart.
        std::optional<std::string> token;
        // A list, not a set as for the tools: the order of the templates and the "-" entries
        // between them must come through unchanged.
        std::vector<std::string> templates;
    };
    const std::vector<Case> cases = {
        {"all three",
         R"({"tools.enabled":["print","glenrow"],"finder.token":"T","finder.templates":["A","-","B"]})",
         {"glenrow", "print"},
         "T",
         {"A", "-", "B"}},
        {"an empty token is a token", R"({"tools.enabled":[],"finder.token":""})", {}, "", {}},
        {"a number for the token",
         R"({"tools.enabled":["print"],"finder.token":7})",
         {"print"},
         std::nullopt,
         {}},
        {"a list with a number in it", R"({"tools.enabled":["print",3],"finder.token":"T"})", {}, "T", {}},
        {"a text for a list",
         R"({"tools.enabled":"print","finder.templates":"A","finder.token":"T"})",
         {},
         "T",
         {}},
        {"not an object", R"(["print"])", {}, std::nullopt, {}},
        {"not JSON", "{\"tools.enabled\": [", {}, std::nullopt, {}},
        {"the key only inside other values",
         R"({"a":{"finder.token":"NESTED"},"b":["finder.token","x"],"finder.templates":["\"finder.token\":\"S\""]})",
         {},
         std::nullopt,
         {"\"finder.token\":\"S\""}},
        {"nested values before the token, escapes in it",
         "{\n  \"x\": [1, -2.5e3, true, null, {\"y\": [[]]}],\n  \"finder.token\": "
         "\"A\\\"\\\\\\/\\u00e9\\ud83d\\ude00\"\n}\n",
         {},
         "A\"\\/\u00e9\U0001F600",
         {}},
        {"the last of two", R"({"finder.token":"OLD","finder.token":"NEW"})", {}, "NEW", {}},
        {"text after the object", R"({"finder.token":"T"} x)", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const std::string path = writePreferences(c.json);
        const auto shared = FinderExtension::readShared(path);
        EXPECT_EQ(shared.toolsOn, c.tools) << c.name;
        EXPECT_EQ(shared.token, c.token) << c.name;
        EXPECT_EQ(shared.templateNames, c.templates) << c.name;
        // The small hand-over program reads the token without GLib, and finds the same.
        EXPECT_EQ(FinderExtension::readToken(path), c.token) << c.name;
    }
    const auto missing =
        FinderExtension::readShared(TestEnvironment::freshFolder("none") + "/preferences.json");
    EXPECT_TRUE(missing.toolsOn.empty());
    EXPECT_FALSE(missing.token);
    // A FIFO would block the file manager on reading it: it counts as no file.
    const std::string fifo = TestEnvironment::freshFolder("fifo") + "/preferences.json";
    // An assertion, because without the FIFO the two checks below would pass on a missing file and
    // prove nothing. No one opens the other end, so a reader that opened it and waited would hang
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(FinderExtension::readShared(fifo).token);
    EXPECT_FALSE(FinderExtension::readToken(fifo));
}

TEST(FinderExtensionShared, shouldOfferWhatTheStoredToolsAllow)
{
    const auto shared = FinderExtension::readShared(writePreferences(
        R"({"tools.enabled":["fileLocksmith","glenrow","newFromTemplate"],"finder.token":")" + token +
        R"(","finder.templates":["Text File","-","Notes"]})"));
    const std::vector<FinderSelected> twoFiles = {{"/home/u/a.txt", false, false},
                                                  {"/home/u/b.png", false, true}};
    // Three tools are on but two items come back: newFromTemplate has nothing to offer for
    // selected files. The 2 in the first title is the size of the selection.
    EXPECT_EQ(titles(FinderMenu::forItems(shared.toolsOn, shared.token, twoFiles)),
              (std::vector<std::string>{"Rename 2 Items with Glenrow…", "What's Using This?"}));
    // The folder's background gives the opposite: the tools that need a selection are left out,
    // and the single item holds the templates as its submenu.
    const auto background = FinderMenu::forFolder(shared.toolsOn, shared.token, shared.templateNames);
    ASSERT_EQ(background.size(), 1u);
    // The stored "-" becomes an item with an empty title. It is still in the menu at this stage,
    // and each file manager's module has to deal with it.
    EXPECT_EQ(titles(background[0].submenu), (std::vector<std::string>{"Text File", "", "Notes"}));
}

TEST(FinderExtensionPaths, shouldFollowTheStandardFolders)
{
    // The environment belongs to the whole process, so the values are kept here and put back at
    // the end for the tests that run after this one.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME"), runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CONFIG_HOME", "/tmp/kw-config");
    EXPECT_EQ(FinderExtension::preferencesPath(), "/tmp/kw-config/Kettlewing/preferences.json");
    const std::string session = TestEnvironment::freshFolder("runtime");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(session));
    EXPECT_EQ(FinderExtension::socketPath(), session + "/kettlewing/instance.sock");
    const QByteArray temporary = qgetenv("TMPDIR");
    // With TMPDIR unset the temporary folder is /tmp, which lets the fallback below be checked
    // against a path written out in full.
    qunsetenv("TMPDIR");
    // One named that isn't there is made, by whichever side comes first, as Qt makes it for the app.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(session + "/lost"));
    EXPECT_EQ(FinderExtension::socketPath(), session + "/lost/kettlewing/instance.sock");
    struct stat made {};
    ASSERT_EQ(::stat((session + "/lost").c_str(), &made), 0);
    // The mask drops the file type bits from st_mode. What remains must give the owner full access
    // and everyone else none.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    // A relative runtime folder is no folder at all, nor is one that can't be made: the app falls
    // back on the temporary folder for both, and so does the extension.
    for (const std::string& none : {std::string("relative"), session + "/gone/too"}) {
        // The second value differs from "lost" above in that its parent is missing too. Only the
        // last folder of the path gets made, so session/gone/too can't be, and the fallback
        // applies.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(none));
        EXPECT_EQ(FinderExtension::socketPath(),
                  "/tmp/kettlewing-" + std::to_string(::getuid()) + "/instance.sock")
            << none;
        // The line above pins the path itself; this one pins it to the app's own answer. If only
        // one side changed its rule, the extension would look for a socket where the app has none.
        EXPECT_EQ(FinderExtension::socketPath(),
                  LocalInstanceChannel::standardFolder().toStdString() + "/instance.sock");
    }
    // Without a runtime folder, the app's temporary folder is the extension's too.
    for (const char* tmp : {"/var/tmp/kw//", "relative"}) {
        // XDG_RUNTIME_DIR still holds session/gone/too from the last round above, which can't be
        // made, so TMPDIR decides here. Trailing slashes and a relative value must be treated just
        // as the app treats them, whatever path that gives.
        qputenv("TMPDIR", tmp);
        EXPECT_EQ(FinderExtension::socketPath(),
                  LocalInstanceChannel::standardFolder().toStdString() + "/instance.sock")
            << tmp;
    }
    // A null value means TMPDIR wasn't set before the test, so it is removed again rather than
    // left behind as an empty one.
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
    qputenv("XDG_CONFIG_HOME", config);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(FinderArguments, shouldReadTheRequestAnEntryAsksForWithoutAToken)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // after "--finder"
        std::optional<FinderRequest> expected;
    };
    // Builds the expected request without touching its token, since an entry's arguments carry
    // none.
    auto request = [](FinderAction action, std::vector<std::string> paths, std::optional<std::string> folder,
                      std::optional<std::string> templateName = std::nullopt) {
        FinderRequest r;
        r.action = action;
        r.paths = std::move(paths);
        r.folder = std::move(folder);
        r.templateName = std::move(templateName);
        return r;
    };
    // The folder is the parent of the first path alone: "/a/b c.txt" gives /a, and /d/e has no
    // say. After -- the word --folder is a path like any other; having no slash it gives an empty
    // folder, which is not the same as no folder. The new file has no paths, so its folder must
    // come from the option.
    const std::vector<Case> cases = {
        {"paths, the folder from the first",
         {"locksmith", "--", "/a/b c.txt", "/d/e"},
         request(FinderAction::locksmith, {"/a/b c.txt", "/d/e"}, "/a")},
        {"options after -- are paths",
         {"rename", "--", "--folder", "/x"},
         request(FinderAction::rename, {"--folder", "/x"}, "")},
        {"a template and its folder",
         {"newFile", "--template", "Budget \"Q3\"", "--folder", "/home/u"},
         request(FinderAction::newFile, {}, "/home/u", "Budget \"Q3\"")},
        {"an unknown action", {"delete", "--", "/a"}, std::nullopt},
        {"no action", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"kettlewing-finder", "--finder"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        // The pointers lead into the strings of words, so words must not grow or change once this
        // is filled. No null pointer ends the array; the count passed along is its only bound.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // Index 1 is the word --finder itself, after the program's name. Reading must move i to
        // the end even when the action is refused: for "delete" there are five words, and i ends
        // at 5 although no request comes back.
        int i = 1;
        EXPECT_EQ(FinderArguments::read(int(argv.size()), argv.data(), i), c.expected) << c.name;
        EXPECT_EQ(i, int(argv.size())) << c.name << ": everything after --finder is the request's";
    }
}

class FinderExtensionSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QByteArray::fromStdString(TestEnvironment::freshFolder("channel")) + "/kettlewing";
        channel = std::make_unique<LocalInstanceChannel>(folder);
        // A fatal failure in SetUp keeps the test's body from running, so no test sends to a
        // channel that wasn't claimed.
        ASSERT_EQ(channel->claim({}), InstanceChannel::Role::primary) << channel->failure().constData();
        // Messages are collected while the event loop runs, so a test sees them in received only
        // after processing events, as sendAndWait does.
        channel->startReceiving([this](const QByteArray& m) { received << m; }, [](const QByteArray&) {});
    }

    // Sends from another thread, as the extension does, while this one runs the app's loop.
    std::string sendAndWait(const FinderRequest& request)
    {
        std::string problem = "not finished";
        bool done = false;
        std::thread sender([&] {
            problem = FinderExtension::send(request, channel->socketPath().toStdString(), 5000);
            done = true;
        });
        // Ends the loop if the sender hangs, so the test doesn't go on processing events for ever.
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The thread writes to locals of this function through references, so it has to end before
        // problem is read and before they go out of scope.
        sender.join();
        return problem;
    }

    QByteArray folder;
    std::unique_ptr<LocalInstanceChannel> channel;
    QList<QByteArray> received;
};

TEST_F(FinderExtensionSend, shouldHandTheRequestToTheRunningApp)
{
    const FinderRequest request{
        FinderAction::rename, {"/home/u/a b.txt", "/home/u/c#d"}, "/home/u", std::nullopt, token};
    // An empty text means the request was delivered; anything else is the reason it wasn't.
    EXPECT_EQ(sendAndWait(request), "");
    ASSERT_EQ(received.size(), 1);
    // The space and the # test the escaping: left as it is, the # would start the URL's fragment
    // and cut the second path off at c. The comparison takes in the token as well.
    EXPECT_EQ(FinderRequest::fromUrl(received[0].toStdString()), request);
}

// A file manager's selection of thousands goes whole, through a file beside the socket that
// is gone once the app has read it.
TEST_F(FinderExtensionSend, shouldHandOverASelectionOfThousands)
{
    FinderRequest request{FinderAction::rename, {}, "/home/u/Pictures", std::nullopt, token};
    for (int i = 0; i < 5000; ++i)
        request.paths.push_back("/home/u/Pictures/Holiday in the hills, day " + std::to_string(i) + ".jpg");
    // Makes sure the request really is too long for one message; otherwise it would go the
    // ordinary way and the test would prove nothing. The shortest path has 48 characters, so 5000
    // of them come to at least 240,000 before any escaping.
    ASSERT_GT(request.url().size(), size_t(InstanceChannel::maxMessage));
    EXPECT_EQ(sendAndWait(request), "");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(FinderRequest::fromUrl(received[0].toStdString()), request);
    // Hidden is needed to notice a leftover with a leading dot, and System to list the socket,
    // which is not a regular file. The names come sorted, so the lock stands first.
    EXPECT_EQ(QDir(QString::fromUtf8(folder))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("instance.lock"), QStringLiteral("instance.sock")}));
}

TEST_F(FinderExtensionSend, shouldSendNothingThroughAFolderOthersCanReach)
{
    // Done after SetUp, so the app is running and listening. Only the folder's mode, which now
    // lets other users read and enter it, can be the reason for the refusal.
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    const FinderRequest request{FinderAction::print, {"/home/u/a.pdf"}, std::nullopt, std::nullopt, token};
    const std::string problem = sendAndWait(request);
    EXPECT_EQ(problem, "Kettlewing isn't running, or its folder isn't private.");
    // Holds whatever the wording of the message becomes: the token must not turn up in a text
    // meant for people.
    EXPECT_EQ(problem.find(token), std::string::npos);
    // Handles what is already waiting for the app, so a message sent in spite of the refusal would
    // show up in received.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(received.isEmpty());
}

TEST(FinderExtensionSendAlone, shouldSaySoWhenTheAppIsNotRunning)
{
    const std::string folder = TestEnvironment::freshFolder("empty") + "/kettlewing";
    // The folder exists and is private but has no socket in it. That separates this answer from
    // the one above, which also names the folder as a possible cause.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const FinderRequest request{FinderAction::print, {"/a"}, std::nullopt, std::nullopt, token};
    EXPECT_EQ(FinderExtension::send(request, folder + "/instance.sock", 1000), "Kettlewing isn't running.");
}
