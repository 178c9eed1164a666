/*
 * Checks the record kept of a closed window and the list that holds such records. A record works
 * out its own way back, from its document or its menu path, and the list puts new records in
 * front, drops an older one for the same document and app, and cuts the rest to a limit. The JSON
 * tests send a list out and back as text, then feed the reader one faulty entry at a time to show
 * that it refuses the whole list.
 */
#include "KettlewingKit/Reopen/ClosedWindow.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The app string serves as both identifier and name. Two calls with equal arguments still give
// records with different ids, so the tests keep a record in a variable when they look for it
// later.
ClosedWindow entry(const QString& app, const QString& title, std::optional<QString> document = {},
                   std::optional<QStringList> path = {})
{
    return ClosedWindow(app, app, title, std::move(document), std::move(path), std::nullopt, 1.8e9);
}

TEST(ClosedWindow, RouteByDocumentThenMenu)
{
    const QStringList path{u"File"_qs, u"Reopen Closed Window"_qs};
    EXPECT_EQ(entry(u"a"_qs, u"t"_qs, u"file:///tmp/x"_qs, path).route(),
              ClosedWindow::Route(ClosedWindow::ByDocument{u"file:///tmp/x"_qs}));
    // A document that isn't a file URL gives no route by itself, and without a menu path nothing
    // is left to try.
    EXPECT_EQ(entry(u"a"_qs, u"t"_qs, u"https://example.org"_qs).route(),
              ClosedWindow::Route(ClosedWindow::NoRoute{}));
    // The scheme is matched with its case, so "FILE:" doesn't count as a file and the menu path
    // takes over.
    EXPECT_EQ(entry(u"a"_qs, u"t"_qs, u"FILE:///tmp/x"_qs, path).route(),
              ClosedWindow::Route(ClosedWindow::ByMenu{path}));
    // An empty path still gives the menu route: what counts is that the path is present, not what
    // it holds.
    EXPECT_EQ(entry(u"a"_qs, u"t"_qs, {}, QStringList{}).route(),
              ClosedWindow::Route(ClosedWindow::ByMenu{{}}));
    EXPECT_NE(entry(u"a"_qs, u"t"_qs).id, entry(u"a"_qs, u"t"_qs).id);
    const QString id = entry(u"a"_qs, u"t"_qs).id;
    // A UUID of 32 digits and 4 hyphens, without the braces QUuid adds by default.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
}

TEST(ClosedWindows, ReopenItemTitles)
{
    // The accepted titles contain "reopen", "closed" and "window" in some order, once case is
    // ignored and the ellipsis is taken out; the refused ones lack at least one of them.
    const std::pair<const char*, bool> cases[] = {
        {"Reopen Closed Window", true},   {"Reopen Closed Windows…", true},
        {"Closed window: reopen", true},  {"Windows reopened (closed)", true},
        {"REOPEN CLOSED WINDOW", true},   {"Re…open Closed Window", true},
        {"Re-open Closed Window", false}, {"Reopen Closed Tab", false},
        {"Reopen Window", false},         {"Reopen Last Closed Tab", false},
        {"Open Recent", false},           {"", false},
    };
    for (const auto& [title, want] : cases)
        EXPECT_EQ(ClosedWindows::isReopenItem(QString::fromUtf8(title)), want) << title;
}

TEST(ClosedWindows, PushReplacesTheSameDocumentOfTheSameApp)
{
    const QString d = u"file:///home/u/a.txt"_qs;
    const QList<ClosedWindow> list{entry(u"A"_qs, u"old"_qs, d), entry(u"B"_qs, u"other app"_qs, d)};
    const ClosedWindow fresh = entry(u"A"_qs, u"new"_qs, d);
    const auto out = ClosedWindows::push(fresh, list, 20);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], fresh);
    EXPECT_EQ(out[1], list[1]);

    // Untitled windows without a document never replace each other.
    const QList<ClosedWindow> untitled{entry(u"A"_qs, u"Untitled"_qs)};
    EXPECT_EQ(ClosedWindows::push(entry(u"A"_qs, u"Untitled"_qs), untitled, 20).size(), 2);
}

TEST(ClosedWindows, PushKeepsTheLimit)
{
    QList<ClosedWindow> list;
    for (int i = 0; i < 20; ++i)
        list << entry(u"A"_qs, QString::number(i), QStringLiteral("file:///%1").arg(i));
    auto out = ClosedWindows::push(entry(u"A"_qs, u"new"_qs), list, 20);
    ASSERT_EQ(out.size(), 20);
    // Twenty-one records are cut to twenty from the old end, so list[19] goes and list[18] comes
    // last.
    EXPECT_EQ(out.last(), list[18]);
    // Replacing one of them keeps all twenty: nineteen old and the new one.
    out = ClosedWindows::push(entry(u"A"_qs, u"again"_qs, u"file:///7"_qs), list, 20);
    ASSERT_EQ(out.size(), 20);
    // The match is removed before the cut. Cutting first would have lost list[19] as well.
    EXPECT_EQ(out.last(), list[19]);
    EXPECT_TRUE(ClosedWindows::push(entry(u"A"_qs, u"x"_qs), list, 0).isEmpty());
}

TEST(ClosedWindows, StoredFormRoundTrips)
{
    ClosedWindow full(u"org.gnome.TextEditor"_qs, u"Text Editor"_qs, u"notes.txt"_qs,
                      u"file:///home/u/notes.txt"_qs, QStringList{u"File"_qs, u"Reopen Closed Window"_qs},
                      QRectF(10, 20.5, 640, 480), 1.8e9 + 0.25);
    const ClosedWindow bare(u"xterm"_qs, u"XTerm"_qs, u""_qs, {}, {}, {}, 1.7e9);
    const QJsonArray json = ClosedWindows::toJson({full, bare});
    const QJsonObject bareJson = json[1].toObject();
    EXPECT_FALSE(bareJson.contains(u"document"_qs));
    EXPECT_FALSE(bareJson.contains(u"reopenItem"_qs));
    EXPECT_FALSE(bareJson.contains(u"frame"_qs));
    // Stored times are 978307200 lower than those in memory, so 1.7e9 is written as 721692800.
    EXPECT_DOUBLE_EQ(bareJson[u"closed"_qs].toDouble(), 1.7e9 - 978307200.0);
    EXPECT_EQ(json[0].toObject()[u"frame"_qs].toArray(),
              (QJsonArray{QJsonArray{10, 20.5}, QJsonArray{640, 480}}));

    const auto back = ClosedWindows::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).array());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (QList<ClosedWindow>{full, bare}));
}

TEST(ClosedWindows, OneBadEntrySpoilsTheList)
{
    const auto read = [](const char* text) {
        return ClosedWindows::fromJson(QJsonDocument::fromJson(text).array());
    };
    const char* good =
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","bundleID":"a","appName":"A","title":"",)"
        R"("closed":1.5,"document":null,"reopenItem":null,"frame":null,"extra":3}])";
    // An explicit null reads like an absent key, and the unknown key "extra" is passed over.
    ASSERT_TRUE(read(good));
    EXPECT_FALSE(read(good)->first().document);
    EXPECT_FALSE(
        read(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","bundleID":"a","appName":"A","title":""}])"));
    EXPECT_FALSE(read(R"([{"id":"not-a-uuid","bundleID":"a","appName":"A","title":"","closed":1}])"));
    EXPECT_FALSE(
        read(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","bundleID":"a","appName":"A","title":"",)"
             R"("closed":1,"frame":[[1,2],[3]]}])"));
    EXPECT_FALSE(
        read(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","bundleID":"a","appName":"A","title":"",)"
             R"("closed":1,"reopenItem":["File",2]}])"));
    // A string that spells an array isn't parsed again.
    EXPECT_FALSE(ClosedWindows::fromJson(QJsonValue(u"[]"_qs)));
}

} // namespace
