/*
 * Builds the page served at "/" from a template in the resources and a table of what to show for
 * each built-in stamp. html() turns the stamps into JSON members and puts them in place of a
 * marker in the template, anew on each call. The glyph table and the resource registration are set
 * up once and kept.
 */
#include "KettlewingNet/GuestPage.h"

#include "KettlewingKit/Stage/StampSet.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// The pages are built into the guest engine module (and the tests that link it): their resources
// are registered when first named.
void kwInitStagePages()
{
    static const bool once = [] {
        // Q_INIT_RESOURCE must be used outside any namespace, so this function can't move into the
        // unnamed one below.
        Q_INIT_RESOURCE(pages);
        return true;
    }();
    (void)once;
}

namespace {
QByteArray resource(const QString& name)
{
    kwInitStagePages();
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One "key":"value" member, JSON-escaped, so no table text can end the script.
QByteArray member(const QString& key, const QString& value)
{
    QByteArray m = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
    // Takes off the outer braces, so {"a":"b"} becomes "a":"b" and can be joined to others with
    // commas.
    m = m.mid(1, m.size() - 2);
    // JSON reads \/ as a plain slash, so the value stays the same.
    m.replace("</", "<\\/");
    return m;
}
} // namespace

namespace GuestPage {
const QHash<QString, QString>& glyph()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> g{
            {QStringLiteral("tick"), QStringLiteral("\u2713")},
            {QStringLiteral("cross"), QStringLiteral("\u2717")},
            {QStringLiteral("star"), QStringLiteral("\u2605")},
            {QStringLiteral("question"), QStringLiteral("?")},
            {QStringLiteral("exclamation"), QStringLiteral("!")},
            {QStringLiteral("arrow"), QStringLiteral("\u2192")},
            {QStringLiteral("circle"), QStringLiteral("\u25CB")},
            {QStringLiteral("heart"), QStringLiteral("\u2665")},
            {QStringLiteral("smile"), QStringLiteral("\u263A")},
            {QStringLiteral("thumbs-up"), QString::fromUcs4(U"\U0001F44D")},
        };
        // n1 gets U+2460 and n9 gets U+2468, the circled digits.
        for (int k = 1; k <= 9; ++k)
            g.insert(QStringLiteral("n%1").arg(k), QChar(char16_t(0x2460 + k - 1)));
        return g;
    }();
    return table;
}

QByteArray html()
{
    QByteArrayList members;
    for (const BuiltInStamp& s : StampSet::builtIn()) {
        // A word stamp shows its own text; any other whose id has no glyph shows a bullet.
        const QString shown = s.lookKind == BuiltInStamp::LookKind::word
                                  ? s.lookText
                                  : glyph().value(s.id, QStringLiteral("\u2022"));
        members.append(member(s.id, shown));
    }
    QByteArray page = resource(QStringLiteral(":/stage/guest.html"));
    page.replace("/*STAMPS*/", members.join(','));
    return page;
}
} // namespace GuestPage
