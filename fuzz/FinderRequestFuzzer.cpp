// A message a later start hands over (the file-manager extension's kettlewing://finder/...
// request), through the inbox to the Finder tools' checks. Only a request for a known action,
// with exactly the stored token, for a tool that is on, may pass; nothing may crash.
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Shell/UrlInbox.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonArray>

using FuzzSupport::check;

namespace {
const QString token =
    QStringLiteral("0F3A1B2C-0000-4000-8000-00000000000A1B2C3D4E-5F60-4000-8000-000000000001");

// Every action the extension may send, so each road past the checks gets explored.
const char* const actions[] = {"print", "printDialog", "rename", "resize", "locksmith", "newFile"};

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
        QObject::connect(&inbox, &UrlInbox::urlArrived,
                         [](const QByteArray& url) { FinderTools::shared().handle(url); });
        QObject::connect(
            &FinderTools::shared(), &FinderTools::accepted,
            [this](ToolID tool, const FinderRequest& request) {
                accepted = true;
                check(request.token == token.toStdString(), "accepted a request without the token", current);
                check(tool != ToolID::fileLocksmith, "accepted a request for a tool that is off", current);
                check(request.hasSafePaths(), "accepted a path that isn't absolute and normalised", current);
                // What was accepted is written and read back unchanged.
                check(FinderRequest::fromUrl(request.url()) == request, "request does not round-trip",
                      current);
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
    // The input as the query of each action, with the token first: the paths, folder and
    // template readers see the fuzzer's bytes for every action.
    for (const char* action : actions) {
        const QByteArray request =
            QByteArray("kettlewing://finder/") + action + "?token=" + token.toLatin1() + "&" + input;
        setup.current = request;
        setup.accepted = false;
        FinderTools::shared().handle(std::string_view(request.constData(), size_t(request.size())));
        // The kit's reader alone: whatever it reads must write back to the same request.
        if (const auto read =
                FinderRequest::fromUrl(std::string_view(request.constData(), size_t(request.size()))))
            check(FinderRequest::fromUrl(read->url()) == read, "kit request does not round-trip", request);
    }
    return 0;
}
