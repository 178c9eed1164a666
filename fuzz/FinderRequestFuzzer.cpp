// A message a later start hands over (the file-manager extension's kettlewing://finder/...
// request), through the inbox to the Finder tools' checks. Only a request for a known action,
// with exactly the stored token, for a tool that is on, may pass; nothing may crash.
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Shell/UrlInbox.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QUrlQuery>

using FuzzSupport::check;

namespace {
const QString token = QStringLiteral("0123456789abcdef");

struct Setup {
    Setup()
    {
        FuzzSupport::silenceLog();
        auto defaults = std::make_shared<MemoryDefaults>();
        defaults->setText(QString::fromLatin1(FinderTools::tokenKey), token);
        // Every Finder tool on but the locksmith.
        defaults->setValue(QStringLiteral("tools.enabled"),
                           QJsonArray{rawValue(ToolID::print), rawValue(ToolID::glenrow),
                                      rawValue(ToolID::imageResizer), rawValue(ToolID::newFromTemplate)});
        Platform::install<Defaults>(defaults);
        FinderTools::shared().start();
        // The actions the Finder tools register in the app.
        FinderTools::shared().setActions({{QStringLiteral("rename"), ToolID::glenrow},
                                          {QStringLiteral("resize"), ToolID::imageResizer},
                                          {QStringLiteral("locksmith"), ToolID::fileLocksmith},
                                          {QStringLiteral("newFile"), ToolID::newFromTemplate},
                                          {QStringLiteral("print"), ToolID::print},
                                          {QStringLiteral("printDialog"), ToolID::print}});
        inbox.open();
        QObject::connect(&inbox, &UrlInbox::urlArrived, [](const QUrl& url) { FinderTools::shared().handle(url); });
        QObject::connect(&FinderTools::shared(), &FinderTools::accepted, [this](ToolID tool, const QUrl& url) {
            accepted = true;
            check(url.scheme() == QLatin1String("kettlewing") && url.host() == QLatin1String("finder"),
                  "accepted a request that isn't for the Finder tools", current);
            check(QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) == token,
                  "accepted a request without the token", current);
            check(tool != ToolID::fileLocksmith, "accepted a request for a tool that is off", current);
        });
    }
    UrlInbox inbox;
    QByteArray current;
    bool accepted = false;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const QByteArray input = FuzzSupport::bytes(data, size);
    setup.current = input;
    setup.accepted = false;
    setup.inbox.receive(input);
    // The same text with the right token added, so the checks past the token get explored.
    const QByteArray withToken = input + (input.contains('?') ? "&" : "?") + "token=" + token.toLatin1();
    setup.current = withToken;
    setup.inbox.receive(withToken);
    return 0;
}
