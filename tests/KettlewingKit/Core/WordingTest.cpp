// Every text in the app's sources that names another system as the user's own must be in the
// rewording table, and every rewording must name none. The sources are read as written, with
// adjacent literals joined, so a text split over lines is checked whole.
#include "KettlewingKit/Core/Wording.h"

#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/FirstLaunch.h"
#include "tests/support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace {

const QRegularExpression otherSystem(QStringLiteral(
    R"(\bMacs?\b|\bMac's\b|macOS|System Settings|the Finder\b|Finder['\x{2019}]s|Finder window|under Finder\b|)"
    R"(Finder extension|)"
    R"(\biPhones?\b|\biPhone's\b|\bSafari\b|\bVoiceOver\b|)"
    // Its own features and pages, where a desktop here has its own of the kind.
    R"(\bSpotlight\b|Mission Control|Launchpad|Notification Center|\bDock\b|Login Items)"));

// A key of a command inside a window written out in words ("Ctrl+Z"), where the glyphs say it
// ("⌃Z"); the texts of key sequences a binding is made from are no such text.
const QRegularExpression keyInWords(QStringLiteral(R"(\b(Ctrl|Control|Shift|Alt|Super)\+\S)"));

// The other system's settings pages and features, which no rewording may name either.
const QRegularExpression otherSystemsPages(QStringLiteral(R"(Privacy & Security|VoiceOver)"));

struct Literal {
    int line;
    QString text;
};

QString unescape(const QString& raw)
{
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out += raw[i];
            continue;
        }
        const QChar c = raw[++i];
        if (c == QLatin1Char('u') && i + 4 < raw.size()) {
            out += QChar(raw.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else if (c == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

// The string literals of a C++ source, adjacent ones joined, comments and characters skipped.
std::vector<Literal> literals(const QString& src)
{
    std::vector<Literal> out;
    std::optional<Literal> current;
    int line = 1;
    // Views, not copies: a copy a character is seconds over the sources in the sanitizer build.
    const QStringView view(src);
    auto flush = [&] {
        if (current) out.push_back(*current);
        current.reset();
    };
    for (qsizetype i = 0; i < src.size();) {
        const QChar c = src[i];
        if (view.mid(i, 2) == QLatin1String("//")) {
            i = src.indexOf(QLatin1Char('\n'), i);
            if (i < 0) break;
            continue;
        }
        if (view.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = src.indexOf(QLatin1String("*/"), i);
            line += int(view.mid(i, end - i).count(QLatin1Char('\n')));
            i = end + 2;
            continue;
        }
        if (c == QLatin1Char('R') && view.mid(i, 3) == QLatin1String("R\"(")) {
            const qsizetype end = src.indexOf(QLatin1String(")\""), i);
            i = end + 2;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            QString raw;
            while (j < src.size() && src[j] != c) {
                if (src[j] == QLatin1Char('\\')) raw += src[j++];
                raw += src[j++];
            }
            if (c == QLatin1Char('"')) {
                if (!current) current = Literal{line, {}};
                current->text += unescape(raw);
            } else {
                flush();
            }
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('\n'))
            ++line;
        else if (!c.isSpace())
            flush();
        ++i;
    }
    flush();
    return out;
}

TEST(Wording, shouldRewordEveryTextThatNamesAnotherSystem)
{
    std::set<QString> originals;
    for (const auto& [original, reworded] : Wording::table()) {
        EXPECT_TRUE(originals.insert(original).second) << "twice in the table: " << original.toStdString();
        EXPECT_TRUE(original.contains(otherSystem)) << "nothing to reword in: " << original.toStdString();
        EXPECT_FALSE(reworded.contains(otherSystem)) << reworded.toStdString();
        EXPECT_FALSE(reworded.contains(otherSystemsPages)) << reworded.toStdString();
        EXPECT_FALSE(reworded.contains(QChar(0x2318))) << "the command key in: " << reworded.toStdString();
        EXPECT_FALSE(reworded.contains(keyInWords)) << "a key in words in: " << reworded.toStdString();
        EXPECT_EQ(original.count(QLatin1Char('%')), reworded.count(QLatin1Char('%')))
            << "the arguments must stay: " << reworded.toStdString();
        EXPECT_EQ(Wording::local(original), reworded);
    }
    EXPECT_EQ(Wording::local(QStringLiteral("Finder")), QStringLiteral("Finder"))
        << "the section keeps its name";
}

// Calls `check` with every string literal of the app's sources, its file and its source line.
template <class Check> int forEveryLiteral(Check check)
{
    int scanned = 0;
    // The guests' and the remote's web pages too: their scripts' texts are reworded as they are served.
    for (const char* root : {"Kettlewing", "KettlewingKit", "KettlewingNet"}) {
        QDirIterator it(QString::fromStdString(TestEnvironment::besideThisBinary(KETTLEWING_SOURCE_DIR "/")) +
                            QLatin1String(root),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.html")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("/Wording.cpp"))) continue;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << path.toStdString();
                continue;
            }
            ++scanned;
            const QString source = QString::fromUtf8(f.readAll());
            const QStringList lines = source.split(QLatin1Char('\n'));
            for (const Literal& lit : literals(source))
                check(path, lit, lines.value(lit.line - 1));
        }
    }
    return scanned;
}

TEST(Wording, shouldFindEveryTextOfTheSourcesThatNamesAnotherSystemInTheTable)
{
    const int scanned = forEveryLiteral([](const QString& path, const Literal& lit, const QString&) {
        if (!lit.text.contains(otherSystem)) return;
        EXPECT_NE(Wording::local(lit.text), lit.text)
            << path.toStdString() << ":" << lit.line << " names another system: " << lit.text.toStdString();
    });
    EXPECT_GT(scanned, 50) << "the sources were not found";
}

TEST(Wording, shouldWriteTheKeysOfCommandsInAWindowWithTheirGlyphs)
{
    const int scanned = forEveryLiteral([](const QString& path, const Literal& lit, const QString& line) {
        if (!lit.text.contains(keyInWords) || line.contains(QLatin1String("QKeySequence"))) return;
        ADD_FAILURE() << path.toStdString() << ":" << lit.line
                      << " writes a key in words: " << lit.text.toStdString();
    });
    EXPECT_GT(scanned, 50) << "the sources were not found";
}

// The tools' three held keys have one form on every page, ⌃⌥⌘, whatever a text spelled them as.
TEST(Wording, shouldWriteTheThreeHeldKeysInGlyphsOnEveryPage)
{
    const QRegularExpression inWords(QStringLiteral(R"(Control-(Alt|Option)-(Super|Command))"));
    const int scanned = forEveryLiteral([&](const QString& path, const Literal& lit, const QString&) {
        if (!Wording::local(lit.text).contains(inWords)) return;
        ADD_FAILURE() << path.toStdString() << ":" << lit.line
                      << " spells ⌃⌥⌘ out: " << lit.text.toStdString();
    });
    EXPECT_GT(scanned, 50) << "the sources were not found";
}

TEST(Wording, shouldSayWhatToDoOnThisSystemWhereTheTextsNameTheOther)
{
    // The system's own texts, as they stand, of the guests, the phone remote and the permissions.
    const char* texts[] = {
        "Run Stage from your iPhone: the palette's buttons in the same order, and Start, Stop, Intervene and "
        "Resume "
        "for the lesson tape. Scan the code with the iPhone's camera; it opens in Safari, on this Wi-Fi "
        "only.",
        "Waiting for the iPhone",
        "Tip: in Safari, Share \u203A Add to Home Screen keeps it one tap away. A new code is made each "
        "time.",
        "This Mac isn't on a Wi-Fi or wired network, so the iPhone can't reach it.",
        "This Mac isn't on a Wi-Fi or wired network, so guests can't reach it.",
        "This code has ended. Scan the new one on the Mac.",
        "Stepping in: draw on the Mac, then Resume.",
        "A permission can be taken back at any time in System Settings \u2192 Privacy & Security. The tools "
        "that need "
        "it will say so.",
        "The name sounds like the keys to the building. It was made for features like VoiceOver, and every "
        "window "
        "tidier on the Mac asks for the same switch.",
    };
    for (const char* text : texts) {
        const QString here = Wording::local(text);
        EXPECT_NE(here, QString::fromUtf8(text)) << "not reworded: " << text;
        EXPECT_FALSE(here.contains(otherSystem)) << here.toStdString();
        // This system has no such pane to send anyone to.
        EXPECT_FALSE(here.contains(QStringLiteral("Privacy & Security"))) << here.toStdString();
    }
    EXPECT_TRUE(Wording::local(texts[8]).contains(QStringLiteral("Orca")));
}

TEST(Wording, shouldReachTheCatalogueAndTheExplainers)
{
    for (const auto& tool : Catalog::tools())
        EXPECT_FALSE(tool.summary.contains(otherSystem)) << tool.summary.toStdString();
    for (const auto& e : FirstLaunch::explainers())
        for (const QString& text : {e.prompt, e.meaning, e.safe, e.aside})
            EXPECT_FALSE(text.contains(otherSystem)) << text.toStdString();
}

} // namespace
