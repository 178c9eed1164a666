/*
 * Supplies the fallback that neither reads nor saves the hosts file but still names its path and
 * says why.
 */
#include "Platform/PrivilegedHostsWriter.h"

namespace {
class NoHostsWriter : public PrivilegedHostsWriter {
public:
    QString path() const override { return QStringLiteral("/etc/hosts"); }
    // The error tells these empty bytes from an empty file.
    Loaded read() override { return {{}, QStringLiteral("This system gives no access to the hosts file.")}; }
    void write(const QByteArray&, const QByteArray&, Done done) override
    {
        // Runs before `write` returns, so callers must be ready for it.
        done({Outcome::Unavailable, setupNote()});
    }
    QString setupNote() const override { return QStringLiteral("This system can't save the hosts file."); }
};
} // namespace

std::shared_ptr<PrivilegedHostsWriter> PrivilegedHostsWriter::unavailable()
{
    return std::make_shared<NoHostsWriter>();
}
