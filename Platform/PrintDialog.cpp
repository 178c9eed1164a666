/*
 * Supplies the fallback whose `ask` returns at once with Failed and the shared wording.
 */
#include "Platform/PrintDialog.h"

namespace {
class NoPrintDialog : public PrintDialog {
public:
    // The settings stay at their defaults; with Failed only `why` carries meaning.
    Answer ask(const QString&, QWidget*) override { return {Outcome::Failed, {}, unavailableReason()}; }
    std::optional<QPageSize> defaultPageSize() override { return std::nullopt; }
};
} // namespace

std::shared_ptr<PrintDialog> PrintDialog::unavailable()
{
    return std::make_shared<NoPrintDialog>();
}

QString PrintDialog::unavailableReason()
{
    return QStringLiteral("The print dialog is not available on this system.");
}
