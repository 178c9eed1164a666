/*
 * Provides a LoginItem that keeps no state: both changes return a non-empty reason, which callers
 * read as failure, and the status is fixed.
 */
#include "Platform/LoginItem.h"

namespace {
class NoLoginItem : public LoginItem {
public:
    QString registerApp() override { return QStringLiteral("this desktop can't start apps at login"); }
    QString unregisterApp() override { return QStringLiteral("this desktop can't start apps at login"); }
    Status status() const override { return Status::Unavailable; }
};
} // namespace

std::shared_ptr<LoginItem> LoginItem::unavailable()
{
    return std::make_shared<NoLoginItem>();
}
