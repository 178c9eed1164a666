/*
 * The rules for what a guest may be and do: a colour by number, a random token, a cleaned name,
 * and a mark on the screen made from a parsed message. GuestRules::mark joins several of these, as
 * it scales positions to the display, checks stamps against an allowed set and takes the colour
 * from the guest's number. WordFilter and AddressChoice are tested here too, the one finding
 * listed words in disguised text, the other picking a network address. Random draws come from a
 * function passed in, so that a test can script or seed them.
 */
#include "KettlewingKit/Guests/GuestRules.h"

#include "KettlewingKit/Guests/AddressChoice.h"
#include "KettlewingKit/Guests/WordFilter.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>
#include <random>

TEST(GuestRules, ColoursByGuestNumber)
{
    // Eight colours take turns from guest 1, so 9 and 17 are back at the first and 18 at the
    // second. Zero and negative numbers get the first colour.
    const std::pair<qint64, const char*> cases[] = {{1, "#0090FF"},  {2, "#30A46C"}, {8, "#3E63DD"},
                                                    {9, "#0090FF"},  {0, "#0090FF"}, {-5, "#0090FF"},
                                                    {17, "#0090FF"}, {18, "#30A46C"}};
    for (const auto& [guest, hex] : cases)
        EXPECT_EQ(GuestRules::color(guest).hex, QString::fromLatin1(hex)) << guest;
    EXPECT_EQ(GuestRules::defaultStamps().size(), 17);
}

TEST(GuestRules, TokenDrawIsUnbiasedAndRedrawsInTheShortStretch)
{
    // The index is the high half of r × 31; values whose low half falls below (2^64 − 31) mod 31
    // (= 16) are redrawn. r = 0 gives low 0: redrawn. The next r lands on index 30 ('9').
    std::vector<quint64> script{0, ~quint64(0)};
    size_t next = 0;
    // Captured by reference, so the script can be replaced below. next counts the draws, which
    // shows whether a value was redrawn.
    const auto scripted = [&] { return script[next++]; };
    EXPECT_EQ(GuestRules::token(1, scripted), QStringLiteral("9"));
    EXPECT_EQ(next, 2u);

    // r whose low half is 16 (just at the threshold) is taken at once.
    // r × 31 ≡ 16 (mod 2^64) for r = 16 × 31⁻¹ mod 2^64.
    quint64 inverse = 1;
    // Newton's step for an inverse modulo a power of two doubles the correct low bits each time.
    // Starting from 1, which is right in one bit because 31 is odd, six steps give 2, 4, 8, 16, 32
    // and then all 64 bits.
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - 31 * inverse;
    const quint64 r = 16 * inverse;
    ASSERT_EQ(quint64(r * 31), 16u);
    script = {r};
    next = 0;
    // The product needs more than 64 bits; its upper half is the letter's index, worked out here
    // apart from the code under test.
    const auto index = qsizetype(((unsigned __int128)r * 31) >> 64);
    EXPECT_EQ(GuestRules::token(1, scripted), GuestRules::tokenAlphabet().mid(index, 1).toString());
    EXPECT_EQ(next, 1u);

    EXPECT_EQ(GuestRules::token(0), QString());
}

TEST(GuestRules, TokensCoverTheAlphabetEvenly)
{
    // The seed is printed with a failure, since the same seed gives the same draws again.
    const auto seed = TestEnvironment::seed();
    std::mt19937_64 random(seed);
    const auto source = [&] { return quint64(random()); };
    const QStringView alphabet = GuestRules::tokenAlphabet();
    ASSERT_EQ(alphabet.size(), 31);
    // 24800 draws over 31 letters make an expected 800 for each letter in each place.
    constexpr int draws = 24800, length = 8;
    // Counted by place and then by letter, so a bias in one place isn't evened out by the others.
    std::array<std::array<int, 31>, length> counts{};
    for (int d = 0; d < draws; ++d) {
        const QString t = GuestRules::token(length, source);
        ASSERT_EQ(t.size(), length);
        for (int p = 0; p < length; ++p) {
            const qsizetype i = alphabet.indexOf(t[p]);
            // indexOf gives -1 for a letter outside the alphabet, so this must stop the test
            // before the number is used as an index.
            ASSERT_GE(i, 0) << t.toStdString();
            ++counts[p][i];
        }
    }
    // Chi-square with 30 degrees of freedom: 101.7 is the 10^-9 tail. A seed of its own each run
    // would fail at the 0.001 tail in about one run of sixty, all eight places counted; here by
    // chance about once in a hundred million. With 800 draws a letter, one drawn at half its
    // share still adds 200 alone.
    for (int p = 0; p < length; ++p) {
        double chi = 0;
        const double expected = draws / 31.0;
        for (int c : counts[p])
            chi += (c - expected) * (c - expected) / expected;
        EXPECT_LT(chi, 101.7) << "position " << p << ", seed " << seed;
    }
    // The system's generator gives the same shape.
    const QString real = GuestRules::token(10);
    EXPECT_EQ(real.size(), 10);
    for (QChar c : real)
        EXPECT_TRUE(alphabet.contains(c));
}

TEST(GuestRules, MarksFromMessages)
{
    // A display to the left of the main one has a negative origin, which shows that the offset is
    // added after scaling: 0.5 gives -1440 + 720 = -720.
    const QRectF display(-1440, 0, 1440, 900);
    EXPECT_EQ(GuestRules::toScreen({0, 0}, display), QPointF(-1440, 0));
    EXPECT_EQ(GuestRules::toScreen({1, 1}, display), QPointF(0, 900));
    EXPECT_EQ(GuestRules::toScreen({0.5, 0.5}, display), QPointF(-720, 450));

    // begin and end come from two calls, which works only as long as defaultStamps returns the
    // same list both times.
    const QSet<QString> allowed(GuestRules::defaultStamps().begin(), GuestRules::defaultStamps().end());
    const GuestMessage stroke{
        GuestMessage::Stroke{InkStroke::Kind::highlighter, {{0, 0}, {0.5, 1}, {1, 0.5}}}};
    // The last two numbers are the ink's width, 4, and the stamp's size, 56, as the checks on each
    // mark show.
    const auto ink = GuestRules::mark(stroke, 3, display, allowed, 4, 56);
    ASSERT_TRUE(ink && ink->ink());
    EXPECT_EQ(ink->author, StageAuthor::guestNumber(3));
    EXPECT_TRUE(ink->anchor.isScreen());
    EXPECT_EQ(ink->ink()->kind, InkStroke::Kind::highlighter);
    EXPECT_EQ(ink->ink()->color, GuestRules::color(3));
    EXPECT_EQ(ink->ink()->width, 4);
    EXPECT_EQ(ink->ink()->points, QList<QPointF>({{-1440, 0}, {-720, 900}, {0, 450}}));

    const GuestMessage niceWork{GuestMessage::Stamp{"nice-work", {0.5, 0.5}}};
    // A well-formed id isn't enough: the stamp is refused until its id is in the allowed set.
    EXPECT_FALSE(GuestRules::mark(niceWork, 1, display, allowed, 4, 56));
    QSet<QString> more = allowed;
    more.insert("nice-work");
    const auto stamp = GuestRules::mark(niceWork, 1, display, more, 4, 56);
    ASSERT_TRUE(stamp && stamp->stamp());
    EXPECT_EQ(*stamp->stamp(), (StampMark{"nice-work", {-720, 450}, 56, 0, GuestRules::color(1)}));
    // The same message made into a mark twice gives two ids, so the marks can be told apart.
    EXPECT_NE(stamp->id, GuestRules::mark(niceWork, 1, display, more, 4, 56)->id);

    // These message types are valid but leave nothing on the screen.
    for (const GuestMessage& m : {GuestMessage{GuestMessage::Undo{}}, GuestMessage{GuestMessage::Pointer{}},
                                  GuestMessage{GuestMessage::Hello{"a", "b"}}})
        EXPECT_FALSE(GuestRules::mark(m, 1, display, more, 4, 56));
}

TEST(GuestRules, CleanName)
{
    const QString flag = QString::fromUcs4(U"\U0001F1F3\U0001F1F1"); // two scalars, one character
    // Spaces are trimmed before the cut to 24 characters and not after it, so 23 letters and " b"
    // keep their final space. The flag counts as one character although it takes four UTF-16
    // units. Invisible and control characters are dropped from the middle as well, while a
    // combining accent stays with its letter.
    const std::pair<QString, QString> cases[] = {
        {"  ", "Guest"},
        {"", "Guest"},
        {"\t\n", "Guest"},
        {"  Ann Lee \n", "Ann Lee"},
        {"An\tn", "Ann"},
        {QString::fromUcs4(U"Jo\u200Dhn"), "John"},
        {QString::fromUcs4(U"\u202EevilName"), "evilName"},
        {QString::fromUcs4(U"A\U000E0001B"), "AB"}, // a tag character (Cf)
        // Unassigned goes, private use stays.
        {QString::fromUcs4(U"x\U000E01F0y\U0010FFFDz"), QString::fromUcs4(U"xy\U0010FFFDz")},
        {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwx"},
        {flag + QString(23, QLatin1Char('a')) + "zz", flag + QString(23, QLatin1Char('a'))},
        {QString(23, QLatin1Char('a')) + " b", QString(23, QLatin1Char('a')) + " "},
        {QString::fromUcs4(U"e\u0301"), QString::fromUcs4(U"e\u0301")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(GuestRules::cleanName(in), out) << in.toStdString();

    // Damaged UTF-8, a combining mark and flags: Qt's grapheme finder would cut the 24th
    // character inside a surrogate pair.
    const QByteArray found("\x9f\xb3\x87\x35\x00\x00\x00\x00\x00\x00\x00\x87\xb1\xf0\x9f\x87\x9f\x87\x9f\x87"
                           "\xb3\xf0\x40\xb3\xf0\x9f\x87\x9f\x87\xf0\x9f\xe0\xb1\x87\xa6\xb3\xf0\x9f\x87\x9f"
                           "\x87\x87\xb3\xa6\xf0\x9f\x87\xb1\xf0\x9f\x87\xb1\x09",
                           53);
    // The length was given with the bytes because they contain zeros, where a plain C string would
    // end. fromUtf8 puts replacement characters in place of invalid sequences.
    const QString cut = GuestRules::cleanName(QString::fromUtf8(found));
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_FALSE(cut.back().isHighSurrogate());
    for (qsizetype i = 0; i < cut.size(); ++i) {
        if (cut[i].isHighSurrogate()) {
            // The bound is tested before the next unit is read, and ++i steps over the low half so
            // that the loop goes on after the pair.
            EXPECT_TRUE(i + 1 < cut.size() && cut[++i].isLowSurrogate());
        }
    }
}

TEST(WordFilter, NormalForm)
{
    // Signs and digits that look like letters become those letters, such as 3 to e, 0 to o and "!"
    // to i. Other digits, spaces and punctuation vanish, so "2689" leaves nothing.
    const std::pair<QString, QString> cases[] = {
        {"H3LL0 W0RLD!", "helloworldi"},
        {"a.b-c 2d", "abcd"},
        {QString::fromUtf8("Ça Ölçü Ψ"), QString::fromUtf8("çaölçüψ")},
        {"$@|7 5", "salts"},
        {"2689", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WordFilter::normal(in), out) << in.toStdString();
}

TEST(WordFilter, FirstListedWordFound)
{
    struct Case {
        QStringList words;
        const char* text;
        std::optional<QString> hit;
    };
    // Words and text are both brought to the normal form, so a hit can span a gap: "magic attic"
    // becomes "magicattic", which contains "cat". Words that come out very short, like "ox" or the
    // "b" left of "2b", find nothing. The list's order decides, not the text's, and the word is
    // returned as it was listed.
    const Case cases[] = {
        {{"cat"}, "C A T", "cat"},
        {{"cat"}, "c4t", "cat"},
        {{"cat"}, "concatenate", "cat"},
        {{"cat"}, "the magic attic", "cat"},
        {{"cat"}, "c4r", std::nullopt},
        {{"ox"}, "ox", std::nullopt},
        {{"2b"}, "b", std::nullopt},
        {{"Dog", "cat"}, "cat dog", "Dog"},
        {{}, "anything", std::nullopt},
        {{"cat"}, "", std::nullopt},
        {WordFilter::starter().words, "SHUT-UP", "shut up"},
        {WordFilter::starter().words, "shut up", "shut up"},
        {WordFilter::starter().words, "skill", "kill"},
        {WordFilter::starter().words, "hello there", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordFilter(c.words).blocked(QString::fromUtf8(c.text)), c.hit) << c.text;
}

TEST(WordFilter, Json)
{
    const auto read = [](const char* json) {
        return WordFilter::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    // An empty list is a valid filter, but a missing list or one entry that isn't text refuses the
    // whole object.
    EXPECT_EQ(read(R"({"words":["a b","c"]})"), WordFilter({"a b", "c"}));
    EXPECT_EQ(read(R"({"words":[]})"), WordFilter());
    EXPECT_FALSE(read(R"({})"));
    EXPECT_FALSE(read(R"({"words":["a",1]})"));
    EXPECT_EQ(WordFilter::fromJson(WordFilter::starter().toJson()), WordFilter::starter());
    EXPECT_EQ(WordFilter::starter().words.size(), 8);
}

TEST(AddressChoice, PicksTheLocalNetworkInterface)
{
    using C = AddressChoice::Candidate;
    // The third field tells whether the interface is up and may be left out for one that is; the
    // fourth is set for loopback.
    const C lo{"lo", "127.0.0.1", true, true};
    struct Case {
        const char* what;
        QList<C> candidates;
        QString route;
        std::optional<QString> expected;
    };
    // The order of preference is en0, other en*, wl*, the default route's interface, then the
    // rest, with bridges last. So enp3s0 wins even when the route goes through wlp2s0, and docker0
    // is taken only if nothing better is there. Loopback, link-local addresses and interfaces that
    // are down are never chosen, even if that leaves no address.
    const Case cases[] = {
        {"en0 over an earlier en1", {lo, {"en1", "10.0.0.5"}, {"en0", "192.168.1.4"}}, "", "192.168.1.4"},
        {"en* over wl*", {{"wlp2s0", "10.0.0.9"}, {"enp3s0", "192.168.1.4"}}, "wlp2s0", "192.168.1.4"},
        {"wl* only", {lo, {"wlan0", "10.1.1.2"}}, "", "10.1.1.2"},
        {"wl* over the route's interface",
         {{"eth0", "172.20.0.2"}, {"wlp1s0", "10.1.1.2"}},
         "eth0",
         "10.1.1.2"},
        {"the default route's interface",
         {{"usb0", "10.2.0.3"}, {"eth0", "172.20.0.2"}},
         "eth0",
         "172.20.0.2"},
        {"a bridge only when nothing else",
         {{"docker0", "172.17.0.1"}, {"virbr0", "192.168.122.1"}, {"tun0", "10.8.0.2"}},
         "",
         "10.8.0.2"},
        {"docker-like only", {lo, {"docker0", "172.17.0.1"}, {"br-1a2b", "172.18.0.1"}}, "", "172.17.0.1"},
        {"route through a bridge still loses to a real one",
         {{"veth12", "172.19.0.1"}, {"eth1", "10.3.0.4"}},
         "veth12",
         "10.3.0.4"},
        {"link-local only", {lo, {"en0", "169.254.3.4"}}, "", std::nullopt},
        {"loopback only", {lo}, "", std::nullopt},
        {"down interfaces are skipped", {{"en0", "192.168.1.4", false}, {"en1", "10.0.0.5"}}, "", "10.0.0.5"},
        {"nothing", {}, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressChoice::choose(c.candidates, c.route), c.expected) << c.what;
}
