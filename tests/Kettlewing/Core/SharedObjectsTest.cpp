/*
 * Checks the order in which shared objects end, and that one deleted by its user is not touched
 * again. Objects are made through `one` and tracked by a static QPointer; each writes its name
 * into `sharedGone` from its destructor, so that list is the order of the ends. The list and the
 * shared objects outlive a test, so `SetUp` ends what is left first and clears the list second.
 */
#include "Kettlewing/Core/SharedObjects.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace {
QStringList sharedGone;

// A controller whose end is recorded; `onEnd` runs as it goes.
class Recorded : public QObject {
public:
    explicit Recorded(QString name, std::function<void()> onEnd = {})
        : m_name(std::move(name)), m_onEnd(std::move(onEnd))
    {
    }
    ~Recorded() override
    {
        sharedGone << m_name;
        if (m_onEnd) m_onEnd();
    }

private:
    QString m_name;
    std::function<void()> m_onEnd;
};

class SharedObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SharedObjects::destroyAll();
        sharedGone.clear();
    }
};

TEST_F(SharedObjectsTest, destroyAllEndsTheNewestFirstAndWhatTheirEndsMake)
{
    static QPointer<Recorded> older, newer, late;
    Recorded& first = SharedObjects::one(older, [] { return new Recorded(QStringLiteral("older")); });
    SharedObjects::one(newer, [] {
        // Made as the newer one goes, as a controller's end may ask for another controller.
        return new Recorded(QStringLiteral("newer"), [] {
            SharedObjects::one(late, [] { return new Recorded(QStringLiteral("made as the newer went")); });
        });
    });
    EXPECT_EQ(&SharedObjects::one(older, [] { return new Recorded(QStringLiteral("second older")); }), &first)
        << "one of each";
    // `newer` goes first and makes `late` on its way out; `late` is then the newest, so it goes
    // next, and `older` last.
    SharedObjects::destroyAll();
    EXPECT_EQ(sharedGone, (QStringList{QStringLiteral("newer"), QStringLiteral("made as the newer went"),
                                       QStringLiteral("older")}));
    EXPECT_TRUE(!older && !newer && !late);
    // Asked for again, as a test's next case does: a fresh one.
    SharedObjects::one(older, [] { return new Recorded(QStringLiteral("fresh older")); });
    SharedObjects::destroyAll();
    EXPECT_EQ(sharedGone.last(), QStringLiteral("fresh older"));
}

TEST_F(SharedObjectsTest, anObjectDestroyedEarlierIsLeftAlone)
{
    static QPointer<Recorded> early, kept;
    // Deleting the object clears its QPointer; a second end from destroyAll would show as `early`
    // twice in the list.
    delete &SharedObjects::one(early, [] { return new Recorded(QStringLiteral("early")); });
    SharedObjects::one(kept, [] { return new Recorded(QStringLiteral("kept")); });
    SharedObjects::destroyAll();
    EXPECT_EQ(sharedGone, (QStringList{QStringLiteral("early"), QStringLiteral("kept")}));
}
} // namespace
