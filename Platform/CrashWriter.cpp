#include "Platform/CrashWriter.h"

namespace {
class NoCrashWriter : public CrashWriter {
public:
    bool arm(const std::filesystem::path&, const QByteArray&) override { return false; }
};
} // namespace

std::shared_ptr<CrashWriter> CrashWriter::unavailable()
{
    return std::make_shared<NoCrashWriter>();
}
