/*
 * JSON text from guests and remotes is parsed into typed messages, and anything malformed must
 * come back as an empty optional. The tables cover the accepted forms, the values that are
 * corrected instead of refused, and the size and depth that are too much. Messages going the other
 * way, from the host and as remote state, are checked as written JSON. At the end come the small
 * HTTP pieces: the path read from a request and the answer built for it.
 */
#include "KettlewingKit/Guests/GuestMessage.h"

#include "KettlewingKit/Guests/PageRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// The kind is inserted as raw JSON, so a caller must bring its own quotes; when empty, the field
// is left out altogether.
QByteArray strokeWith(int points, const QByteArray& kind = {})
{
    QByteArray s = "{\"type\":\"stroke\",";
    if (!kind.isEmpty()) s += "\"kind\":" + kind + ",";
    s += "\"points\":[";
    // The comma goes before each point but the first, since JSON allows none after the last.
    for (int i = 0; i < points; ++i)
        s += (i ? ",[0.5,0.5]" : "[0.5,0.5]");
    return s + "]}";
}

// A well-formed hello padded with spaces to exactly `size` bytes.
QByteArray helloOfSize(qsizetype size)
{
    // Unpadded, this text is 30 bytes long, so size must be at least 30. The spaces go in after
    // the opening brace, where JSON ignores them.
    QByteArray s = "{\"type\":\"hello\",\"token\":\"abc\"}";
    s.insert(1, QByteArray(size - s.size(), ' '));
    return s;
}

// Comparing parsed objects keeps the tests free of key order. Broken JSON gives an empty object.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

TEST(GuestMessage, ReadsEachTypeAndRefusesTheRest)
{
    using G = GuestMessage;
    struct Case {
        const char* json;
        // An empty optional means that the message must be refused.
        std::optional<G> expected;
    };
    // Some values are mended: a missing or non-text name becomes "Guest", an unknown kind becomes
    // pen, and coordinates are held to 0 to 1, so [-0.2,1.7] turns into (0, 1). Others refuse the
    // whole message: a single bad point drops its stroke, a line or box needs two points, and
    // 1e999 doesn't fit a double. A stamp id may have 40 letters and not one more. A pointer
    // without a position is valid, but one at "here" is not.
    const Case cases[] = {
        {R"({"type":"hello","token":"k","name":"  Ann  "})", G{G::Hello{"Ann", "k"}}},
        {R"({"type":"hello","token":"k"})", G{G::Hello{"Guest", "k"}}},
        {R"({"type":"hello","token":"k","name":7})", G{G::Hello{"Guest", "k"}}},
        {R"({"type":"hello","name":"Ann"})", std::nullopt},
        {R"({"type":"hello","token":5})", std::nullopt},
        {R"({"type":"stroke","points":[[0.1,0.2]]})", G{G::Stroke{InkStroke::Kind::pen, {{0.1, 0.2}}}}},
        {R"({"type":"stroke","kind":"wobble","points":[[0,0]]})",
         G{G::Stroke{InkStroke::Kind::pen, {{0, 0}}}}},
        {R"({"type":"stroke","kind":3,"points":[[0,0]]})", G{G::Stroke{InkStroke::Kind::pen, {{0, 0}}}}},
        {R"({"type":"stroke","kind":"arrow","points":[[0,0],[1,1]]})",
         G{G::Stroke{InkStroke::Kind::arrow, {{0, 0}, {1, 1}}}}},
        {R"({"type":"stroke","kind":"highlighter","points":[[-0.2,1.7]]})",
         G{G::Stroke{InkStroke::Kind::highlighter, {{0, 1}}}}},
        {R"({"type":"stroke","points":[[true,false]]})", G{G::Stroke{InkStroke::Kind::pen, {{1, 0}}}}},
        {R"({"type":"stroke","kind":"line","points":[[0,0]]})", std::nullopt},
        {R"({"type":"stroke","kind":"box","points":[[0,0]]})", std::nullopt},
        {R"({"type":"stroke","points":[]})", std::nullopt},
        {R"({"type":"stroke","points":[[0.1,0.2],[0.3,"0.4"],[0.5,0.6]]})", std::nullopt},
        {R"({"type":"stroke","points":[[0.1]]})", std::nullopt},
        {R"({"type":"stroke","points":[[0.1,0.2,0.3]]})", std::nullopt},
        {R"({"type":"stroke","points":[[0.1,null]]})", std::nullopt},
        {R"({"type":"stroke","points":{"0":[0,0]}})", std::nullopt},
        {R"({"type":"stroke","points":[[1e999,0]]})", std::nullopt},
        {R"({"type":"stamp","id":"thumbs-up","at":[0.25,0.75]})", G{G::Stamp{"thumbs-up", {0.25, 0.75}}}},
        {R"({"type":"stamp","id":"custom.cat","at":[0,0]})", std::nullopt},
        {R"({"type":"stamp","id":"Tick","at":[0,0]})", std::nullopt},
        {R"({"type":"stamp","id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","at":[0,0]})", std::nullopt},
        {R"({"type":"stamp","id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","at":[0,0]})",
         G{G::Stamp{QString(40, QLatin1Char('a')), {0, 0}}}},
        {R"({"type":"stamp","id":"tick"})", std::nullopt},
        {R"({"type":"pointer","at":null})", G{G::Pointer{}}},
        {R"({"type":"pointer"})", G{G::Pointer{}}},
        {R"({"type":"pointer","at":[0.5,2]})", G{G::Pointer{QPointF(0.5, 1)}}},
        {R"({"type":"pointer","at":"here"})", std::nullopt},
        {R"({"type":"undo","extra":[1,2,3]})", G{G::Undo{}}},
        {R"({"type":"redo"})", std::nullopt},
        {R"({"type":1})", std::nullopt},
        {R"({"kind":"undo"})", std::nullopt},
        {R"([{"type":"undo"}])", std::nullopt},
        {R"({"type":"undo")", std::nullopt},
        {"", std::nullopt},
        {R"({"type":"remote","do":"pen"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuestMessage::parse(QByteArray(c.json)), c.expected) << c.json;
}

TEST(GuestMessage, SizeAndPointLimitsAreInclusive)
{
    // Exactly maxBytes is accepted and one byte more is not.
    EXPECT_TRUE(GuestMessage::parse(helloOfSize(GuestMessage::maxBytes)));
    EXPECT_FALSE(GuestMessage::parse(helloOfSize(GuestMessage::maxBytes + 1)));
    // These 2000 points make 20028 bytes of JSON, 9 for the first point and 10 for each later one
    // plus 29 around them, so maxBytes can't go below that without refusing a full stroke.
    const auto full = GuestMessage::parse(strokeWith(2000));
    ASSERT_TRUE(full);
    EXPECT_EQ(std::get<GuestMessage::Stroke>(full->value).points.size(), 2000);
    EXPECT_FALSE(GuestMessage::parse(strokeWith(2001)));
}

TEST(GuestMessage, DeepNestingIsRefusedWithoutHarm)
{
    // One body never closes its brackets, the other closes them all; both parsers must return
    // normally from either.
    for (const QByteArray& body :
         {QByteArray(64 * 1024, '['), QByteArray(32 * 1024, '[') + QByteArray(32 * 1024, ']')}) {
        EXPECT_FALSE(GuestMessage::parse(body));
        EXPECT_FALSE(RemoteMessage::parse(body));
    }
    // The outer object is a valid undo, and a small extra field is ignored in the table above.
    // Here the extra value, 20000 arrays deep, must get the message refused.
    QByteArray nested = "{\"type\":\"undo\",\"x\":" + QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
    EXPECT_FALSE(GuestMessage::parse(nested));
}

TEST(GuestMessage, WrittenFormReadsBack)
{
    using G = GuestMessage;
    // Pointer appears with and without a position, as the written form has to keep the two apart.
    const G messages[] = {
        G{G::Hello{"Ann", "k2"}},         G{G::Stroke{InkStroke::Kind::arrow, {{0, 0.5}, {1, 0.25}}}},
        G{G::Stamp{"n3", {0.5, 0.5}}},    G{G::Pointer{}},
        G{G::Pointer{QPointF(0.1, 0.9)}}, G{G::Undo{}}};
    for (const G& m : messages)
        EXPECT_EQ(G::parse(m.json()), m) << m.json().toStdString();
}

TEST(HostMessage, WritesEachMessage)
{
    // The colour is given in small letters and must be written in capitals.
    const auto approved = object(
        HostMessage::approved(StageColor(QStringLiteral("#0090ff")), {"tick", "n1"}, 1.6, false).json());
    EXPECT_EQ(approved, object(R"({"type":"approved","color":"#0090FF","stamps":["tick","n1"],"aspect":1.6,)"
                               R"("preview":false})"));
    EXPECT_EQ(object(HostMessage::screen("QUJD").json()), object(R"({"type":"screen","jpeg":"QUJD"})"));
    EXPECT_EQ(object(HostMessage::held("Looked like \u201cx\u201d").json()).value("reason").toString(),
              QStringLiteral("Looked like \u201cx\u201d"));
    // Compared byte for byte, so these messages may carry no field besides the type.
    const std::pair<HostMessage, const char*> plain[] = {{HostMessage::waiting(), "waiting"},
                                                         {HostMessage::turnedAway(), "turnedAway"},
                                                         {HostMessage::shown(), "shown"},
                                                         {HostMessage::bye(), "bye"},
                                                         {HostMessage::replaced(), "replaced"}};
    for (const auto& [m, type] : plain)
        EXPECT_EQ(m.json(), QByteArray("{\"type\":\"") + type + "\"}");
}

TEST(RemoteMessage, ReadsHelloAndTheNineteenCommands)
{
    EXPECT_EQ(RemoteMessage::parse(R"({"type":"remote-hello","token":"abc"})"),
              RemoteMessage{RemoteMessage::Hello{"abc"}});
    EXPECT_FALSE(RemoteMessage::parse(R"({"type":"remote-hello"})"));
    ASSERT_EQ(RemoteCommands::all().size(), 19u);
    // Each command is read from JSON built by hand and again from its own json(), so a mistake
    // shared by writer and reader can't hide.
    for (RemoteCommand c : RemoteCommands::all()) {
        const QByteArray json =
            "{\"type\":\"remote\",\"do\":\"" + RemoteCommands::rawValue(c).toUtf8() + "\"}";
        EXPECT_EQ(RemoteMessage::parse(json), RemoteMessage{c}) << json.toStdString();
        EXPECT_EQ(RemoteMessage::parse(RemoteMessage{c}.json()), RemoteMessage{c});
    }
    // The first fourteen are the palette's buttons, in its order.
    for (size_t i = 0; i < PaletteLayout::allButtons.size(); ++i)
        EXPECT_EQ(RemoteCommands::rawValue(RemoteCommands::all()[i]),
                  PaletteLayout::rawValue(PaletteLayout::allButtons[i]));
    // Command names are matched with their case, so "Pen" is refused where "pen" is a command. A
    // guest's hello is no remote message either.
    for (const char* refused : {R"({"type":"remote","do":"dance"})", R"({"type":"remote","do":"Pen"})",
                                R"({"type":"remote"})", R"({"type":"hello","token":"abc"})"})
        EXPECT_FALSE(RemoteMessage::parse(refused)) << refused;
    EXPECT_FALSE(GuestMessage::parse(R"({"type":"remote","do":"dance"})"));
}

// A code is text: one with half of a surrogate pair in it (which no browser sends for a typed
// code) is no hello, so nothing reads it as some other code once written out again.
TEST(RemoteMessage, AHelloWhoseCodeIsNoTextIsNoHello)
{
    for (const char* broken :
         {R"({"type":"remote-hello","token":"\ud83d"})", R"({"type":"remote-hello","token":"ab\udc00cd"})"}) {
        EXPECT_FALSE(RemoteMessage::parse(broken)) << broken;
        // Changing the type turns the same token into a guest's hello, so both parsers are held to
        // the rule.
        EXPECT_FALSE(GuestMessage::parse(QByteArray(broken).replace("remote-hello", "hello"))) << broken;
    }
    // Here the high half is followed by its low half, which makes one real character, so the token
    // is accepted and survives being written out and read again.
    const auto pair = RemoteMessage::parse(R"({"type":"remote-hello","token":"a\ud83d\ude00b"})");
    ASSERT_TRUE(pair);
    EXPECT_EQ(RemoteMessage::parse(pair->json()), pair);
}

TEST(RemoteMessage, FourKilobytesAtMost)
{
    QByteArray hello = R"({"type":"remote-hello","token":"abc"})";
    // Pads to exactly maxBytes with spaces JSON ignores; the single space inserted later is the
    // byte too many.
    hello.insert(1, QByteArray(RemoteMessage::maxBytes - hello.size(), ' '));
    EXPECT_TRUE(RemoteMessage::parse(hello));
    hello.insert(1, ' ');
    EXPECT_FALSE(RemoteMessage::parse(hello));
}

TEST(RemoteState, ListsShownButtonsWithoutClose)
{
    PaletteLayout layout = PaletteLayout::standard();
    // Close is put among the buttons on purpose: the state must leave it out even though nothing
    // is hidden.
    layout.buttons = {PaletteLayout::Button::pen, PaletteLayout::Button::undo, PaletteLayout::Button::close};
    layout.hidden.clear();
    // The flags are told apart by position alone: open, drawing, then after the tool pin,
    // recording, playing and intervening. Swapping two of them still compiles, and only the JSON
    // below would show it.
    const RemoteState state(true, false, "arrow", true, false, true, false, layout,
                            StageColor(QStringLiteral("#30A46C")));
    EXPECT_EQ(state.buttons, QStringList({"pen", "undo"}));
    EXPECT_EQ(object(state.json()),
              object(R"({"type":"state","open":true,"drawing":false,"tool":"arrow","pin":true,)"
                     R"("recording":false,"playing":true,"intervening":false,"buttons":["pen","undo"],)"
                     R"("tint":"#D99A2B","color":"#30A46C"})"));
}

TEST(PageRequest, PathOfTheFirstLine)
{
    const std::pair<QByteArray, const char*> cases[] = {
        {"GET /?k=abcd2345&p=47102 HTTP/1.1\r\nHost: x\r\n\r\n", "/"},
        {"GET /remote?k=x HTTP/1.1\r\n\r\n", "/remote"},
        {"HEAD /remote/ HTTP/1.1\r\n\r\n", "/remote/"},
        {"POST //remote HTTP/1.1\r\n\r\n", "//remote"},
        {"GET  /favicon.ico  HTTP/1.1\r\n", "/favicon.ico"},
        {"\r\n\r\nGET /remote HTTP/1.1\r\n", "/remote"},
        {"GET ?k=1 HTTP/1.1\r\n", "k=1"},
        {"GET ??? HTTP/1.1\r\n", "/"},
        {"GET\r\n", "/"},
        {"", "/"},
        {"GET /remote \xff\xfe HTTP/1.1\r\n", "/"},
    };
    for (const auto& [request, path] : cases)
        EXPECT_EQ(PageRequest::path(request), QString::fromUtf8(path)) << request.toStdString();
}

TEST(PageRequest, AnswerCountsBodyBytes)
{
    EXPECT_EQ(PageRequest::endedPage().size(), 96);
    // The check mark takes 3 bytes and the emoji 4, so the body has 3 + 3 + 1 + 4 + 4 = 15 bytes.
    // Counting UTF-16 units would give 11 and cut the page short in the browser.
    const QByteArray body = "<p>\u2713 \U0001F44D</p>";
    EXPECT_EQ(PageRequest::answer("200 OK", body),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 15\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
                  body);
}
