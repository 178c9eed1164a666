// A hot key's press handed over by the start a desktop's binding ran: read strictly, passed on
// only with the stored token.
#include "Kettlewing/Keys/HotKeyRequest.h"

#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <gtest/gtest.h>

namespace {
// Two halves of 36 characters make 72, so the 71 characters used below are one too few.
const QString token = QStringLiteral("0F0E8A52-9C4B-4E1A-8D2C-1A2B3C4D5E6F") +
                      QStringLiteral("1F0E8A52-9C4B-4E1A-8D2C-1A2B3C4D5E6F");
} // namespace

TEST(HotKeyRequest, isReadStrictly)
{
    const QByteArray t = token.toLatin1();
    ASSERT_TRUE(HotKeyRequest::parse(HotKeyRequest::url(19, token).toStdString()));
    EXPECT_EQ(HotKeyRequest::parse(HotKeyRequest::url(1001, token).toStdString())->id, 1001u);
    // Each address breaks the accepted form in one place: id zero, a leading zero, six digits, a
    // minus sign, an extra parameter, a short token, no token, a capitalised host, and & where ?
    // belongs.
    for (const QByteArray& bad :
         {"kettlewing://hotkey/0?token=" + t, "kettlewing://hotkey/019?token=" + t,
          "kettlewing://hotkey/123456?token=" + t, "kettlewing://hotkey/-1?token=" + t,
          "kettlewing://hotkey/19?token=" + t + "&x=1", "kettlewing://hotkey/19?token=" + t.left(71),
          QByteArray("kettlewing://hotkey/19"), "kettlewing://HOTKEY/19?token=" + t,
          "kettlewing://hotkey/19&token=" + t})
        EXPECT_FALSE(HotKeyRequest::parse(bad.toStdString())) << bad.constData();
}

TEST(HotKeyRequest, aPressReachesTheHotKeysOnlyWithTheStoredToken)
{
    // Services are installed globally, so the registry is emptied before and after to keep tests
    // apart.
    Platform::reset();
    auto keys = std::make_shared<FakeGlobalHotKeys>();
    auto defaults = std::make_shared<MemoryDefaults>();
    Platform::install<GlobalHotKeys>(keys);
    Platform::install<Defaults>(defaults);
    std::vector<quint32> pressed;
    keys->setPressHandler([&](quint32 id) { pressed.push_back(id); });
    ASSERT_TRUE(keys->registerKey(19, {49, Shortcut::option}));
    QString other = token;
    // Only the first character differs, so this token has the right form and can fail on
    // comparison alone.
    other[0] = QLatin1Char('1');

    // No token stored yet: nothing passes.
    EXPECT_TRUE(HotKeyRequest::receive(HotKeyRequest::url(19, token)));
    defaults->setText(QStringLiteral("finder.token"), token);
    // The return value says that the address was a hot key's, not that the press went through;
    // refused ones give true as well.
    EXPECT_TRUE(HotKeyRequest::receive(HotKeyRequest::url(19, other)));
    EXPECT_TRUE(HotKeyRequest::receive("kettlewing://hotkey/19"));
    EXPECT_TRUE(pressed.empty());
    EXPECT_TRUE(HotKeyRequest::receive(HotKeyRequest::url(19, token)));
    EXPECT_EQ(pressed, std::vector<quint32>{19});
    // Not a hot key's: left for the file manager's requests.
    EXPECT_FALSE(HotKeyRequest::receive("kettlewing://finder/print?token=" + token.toLatin1()));
    Platform::reset();
}
