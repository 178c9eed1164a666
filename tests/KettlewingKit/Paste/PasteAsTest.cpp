/*
 * Checks the three conversions applied to text before a paste: HTML to Markdown, text to JSON, and
 * text to plain text. Each is a function from string to string, so most tests are tables of exact
 * input and output. The JSON tests follow a chain of choices: well-formed JSON is pretty-printed,
 * lines of keys and values become an object, and anything else becomes one JSON string.
 */
#include "KettlewingKit/Paste/PasteAs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(PasteAsMarkdown, convertsTheCommonBlocksExactly)
{
    // Only an href in double quotes after a plain space becomes a link; the single-quoted and
    // tab-separated forms leave just their text. Entities are decoded once, so `&amp;lt;` ends as
    // `&lt;`, and `&copy;` is left as it is. A paragraph inside a quote starts a block of its own,
    // which leaves the `>` alone on its line.
    const struct {
        const char* html;
        const char* markdown;
    } cases[] = {
        {"<p>Say <b>hi</b> now</p>\n<ul>\n<li>one</li>\n<li>two</li>\n</ul>",
         "Say **hi** now\n\n- one\n- two"},
        {"<h2 class=\"t\">Title</h2><p>Body</p>", "## Title\n\nBody"},
        {"<H1>Big</H1><P><STRONG>b</STRONG> <EM>e</EM> <I>i</I></P>", "# Big\n\n**b** *e* *i*"},
        {"<a href=\"https://x.org/a\">link</a>", "[link](https://x.org/a)"},
        {"<a href='https://x.org'>single</a> <a\thref=\"y\">tab</a>", "single tab"},
        {"one<br>two<br/>three", "one  \ntwo  \nthree"},
        {"a    b   c", "a b c"},
        {"<p>x</p>\n\n\n<p>y</p>\n<div>\n</div><div>z</div>", "x\n\ny\n\nz"},
        {"<script>\nvar a = '<p>';\n</script><style>p{}</style>kept<!-- gone\n -->", "kept"},
        {"&AMP; &amp; &lt;b&gt; &quot;q&quot; &#39;s&apos; &mdash;&ndash;&hellip;&nbsp;&copy;",
         "&AMP; & <b> \"q\" 's' \u2014\u2013\u2026 &copy;"},
        {"&amp;lt;", "&lt;"},
        {"<code>x &lt; 1</code> and <em class=\"c\">em</em>", "`x < 1` and *em*"},
        {"<blockquote>quoted</blockquote>after", "> quoted\n\nafter"},
        {"<blockquote><p>inner</p></blockquote>", ">\n\ninner"},
        {"<blockquote><h3>inner</h3></blockquote>", "### inner"},
        {"<ol><li>a<li>b</ol>tail", "- a\n- b\n\ntail"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteAs::markdown(QString::fromUtf8(c.html)), QString::fromUtf8(c.markdown)) << c.html;
}

TEST(PasteAsMarkdown, neverStartsOrEndsWithAnEmptyLineAndKeepsAtMostOne)
{
    // The empty paragraphs on both sides of the heading each ask for a break, yet one empty line
    // is left between "A" and "B" and none at either end.
    const QString md =
        PasteAs::markdown(QStringLiteral("<div><p></p><h3>A</h3><p></p><p></p><tr>B</tr></div>"));
    EXPECT_EQ(md, QStringLiteral("### A\n\nB"));
    EXPECT_FALSE(md.contains(QStringLiteral("\n\n\n")));
}

TEST(PasteAsMarkdown, anUnclosedTagOnALargeFragmentStillGivesText)
{
    QString html;
    // Makes 100,000 characters in which no `<b>` is ever closed, so no pair can turn into bold.
    for (int i = 0; i < 20000; ++i)
        html += QStringLiteral("<b>x ");
    const QString md = PasteAs::markdown(html);
    EXPECT_FALSE(md.isEmpty());
    EXPECT_FALSE(md.contains(u'<')) << "the tags go at the last tag step";
}

TEST(PasteAsJson, wellFormedJsonIsPrettyPrintedWithSortedKeys)
{
    EXPECT_EQ(PasteAs::json(QStringLiteral("42")), QStringLiteral("42"));
    EXPECT_EQ(PasteAs::json(QStringLiteral(" \"hi\" \n")), QStringLiteral("\"hi\""));
    EXPECT_EQ(PasteAs::json(QStringLiteral("null")), QStringLiteral("null"));
    const QString pretty = PasteAs::json(QStringLiteral("{\"b\":1,\"a\":[true,{\"d\":2,\"c\":null}]}"));
    // Searching for single letters works because `true` and `null` contain none of a, b, c or d,
    // so each first hit is the key itself.
    EXPECT_LT(pretty.indexOf(u'a'), pretty.indexOf(u'b'));
    EXPECT_LT(pretty.indexOf(u'c'), pretty.indexOf(u'd'));
    // A lower bound leaves the exact layout open and still rules out compact output.
    EXPECT_GT(pretty.count(u'\n'), 5);
    EXPECT_FALSE(pretty.endsWith(u'\n'));
    // Two values are not one document.
    EXPECT_EQ(PasteAs::json(QStringLiteral("1, 2")), QStringLiteral("\"1, 2\""));
    EXPECT_EQ(PasteAs::json(QStringLiteral("1,")), QStringLiteral("\"1,\""));
}

TEST(PasteAsJson, keyValueLinesBecomeATypedObject)
{
    // Parses the output again so that the checks see value types and not spelling. If the text had
    // become a JSON string, the object would be empty.
    auto object = [](const char* text) {
        return QJsonDocument::fromJson(PasteAs::json(QString::fromUtf8(text)).toUtf8()).object();
    };
    const QString tea = PasteAs::json(QStringLiteral("name: tea\nage: 30"));
    EXPECT_LT(tea.indexOf(QStringLiteral("age")), tea.indexOf(QStringLiteral("name")));
    EXPECT_TRUE(tea.contains(QStringLiteral("30"))) << tea.toStdString();
    EXPECT_FALSE(tea.contains(QStringLiteral("30.0")));

    // Mixes both line endings, an empty line and an indented key. Numbers are read by value: 007
    // is 7, 1e3 is 1000 and 0x1A is 26. Only lower-case `true` is shown becoming a boolean;
    // `FALSE` stays text. A line splits at its first colon, so `start` keeps "10:30".
    const QJsonObject o = object("ratio: 0.5\r\nid: 007\n\n  size: 1e3\non: true\noff: FALSE\nhex: 0x1A\n"
                                 "big: 1000000000000000\nfrac: 2.5\nempty:\nstart: 10:30\nk: 1\nk: 2");
    EXPECT_EQ(o.value("ratio").toDouble(), 0.5);
    EXPECT_EQ(o.value("id").toInteger(), 7);
    EXPECT_EQ(o.value("size").toInteger(), 1000);
    EXPECT_EQ(o.value("on"), QJsonValue(true));
    EXPECT_EQ(o.value("off"), QJsonValue(QStringLiteral("FALSE")));
    EXPECT_EQ(o.value("hex").toInteger(), 26);
    EXPECT_EQ(o.value("big").toDouble(), 1e15);
    EXPECT_EQ(o.value("frac").toDouble(), 2.5);
    EXPECT_EQ(o.value("empty"), QJsonValue(QString()));
    EXPECT_EQ(o.value("start"), QJsonValue(QStringLiteral("10:30")));
    EXPECT_EQ(o.value("k").toInteger(), 2) << "a later key replaces the earlier value";
}

TEST(PasteAsJson, everythingElseIsOneJsonString)
{
    // A single pair is not enough for an object, and one line without a colon or without a key
    // turns the whole text into a string. So do `inf` and `nan`, which JSON has no number for.
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"hello", "\"hello\""},
        {"", "\"\""},
        {"  \n\t ", "\"\""},
        {"a: 1", "\"a: 1\""},
        {"a: 1\nno colon", "\"a: 1\\nno colon\""},
        {"a: 1\n: 2", "\"a: 1\\n: 2\""},
        {"x: inf\ny: 1", "\"x: inf\\ny: 1\""},
        {"x: nan\ny: 1", "\"x: nan\\ny: 1\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteAs::json(QString::fromUtf8(c.text)), QString::fromUtf8(c.json)) << c.text;
}

TEST(PasteAsPlain, cleansLineBreakAndSpaceVariantsOnly)
{
    // The no-break space becomes a space and the zero-width space disappears, while the tab, the
    // em space and the space before it stay.
    EXPECT_EQ(PasteAs::plain(QStringLiteral("a\r\nb\rc\u00A0d\u200Be\tf \u2003")),
              QStringLiteral("a\nb\nc de\tf \u2003"));
    // A lone CR followed by a CRLF pair makes two line breaks, not three.
    EXPECT_EQ(PasteAs::plain(QStringLiteral("\r\r\n")), QStringLiteral("\n\n"));
}
