// The three paste converters on any copied text: Markdown and plain text always give text, and
// the JSON form always parses as JSON (bare values included).
#include "KettlewingKit/Paste/PasteAs.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QString text = QString::fromUtf8(input);
    const QString md = PasteAs::markdown(text);
    check(!md.startsWith(u'\n') && !md.endsWith(u'\n'), "Markdown starts or ends with an empty line", input);
    check(!md.contains(QStringLiteral("\n\n\n")), "Markdown has two empty lines in a row", input);

    const QString json = PasteAs::json(text);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    check(error.error == QJsonParseError::NoError && doc.array().size() == 1, "JSON form does not parse",
          input);

    const QString plain = PasteAs::plain(text);
    check(!plain.contains(u'\r') && !plain.contains(QChar(0x200B)) && !plain.contains(QChar(0x00A0)),
          "plain text kept a variant", input);
    return 0;
}
