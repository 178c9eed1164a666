#pragma once

#include "Platform/PrintDialog.h"

// Qt's print dialog and printer list (over the session's CUPS). Lives in the document engine
// module with Qt's print support, which the program itself doesn't map.
class QtPrintDialog : public PrintDialog {
public:
    Answer ask(const QString& printer, QWidget* parent) override;
    std::optional<QPageSize> defaultPageSize() override;
};
