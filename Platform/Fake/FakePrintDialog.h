#pragma once

#include "Platform/PrintDialog.h"

#include <QStringList>
#include <vector>

// Answers every question with `answer`; remembers the printer each dialog opened with.
class FakePrintDialog : public PrintDialog {
public:
    Answer ask(const QString& printer, QWidget* parent) override
    {
        asked << printer;
        parents.push_back(parent);
        return answer;
    }
    std::optional<QPageSize> defaultPageSize() override { return pageSize; }

    Answer answer{Outcome::Chosen, {}, {}};
    std::optional<QPageSize> pageSize;
    QStringList asked;
    std::vector<QWidget*> parents;
};
