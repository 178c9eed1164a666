#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

// The system's print dialog and what the default printer says of its paper.
class PrintDialog {
public:
    // What the user set in the dialog before pressing Print.
    struct Settings {
        QString printer;
        // As the dialog gives it; callers keep it at one at least.
        int copies = 1;
        // The pages chosen, from 1; 0 as `firstPage`: every page. `lastPage` may be below
        // `firstPage` when the dialog lets it be.
        int firstPage = 0;
        int lastPage = 0;
        // Not empty: the dialog's print to a file, a PDF at this path, instead of `printer`.
        QString outputFile;
        // The paper and its orientation; none: the printer's own.
        std::optional<QPageSize> paper;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
    };
    enum class Outcome {
        Chosen,    // `settings` holds what was chosen
        Cancelled, // the user closed the dialog: nothing is to be printed, and nothing said
        Failed,    // no dialog could be shown: `why` says so, in words
    };
    struct Answer {
        Outcome outcome = Outcome::Failed;
        Settings settings;
        QString why;
    };

    virtual ~PrintDialog() = default;
    // Shows the dialog, modal, over `parent` (none: a window of its own), with `printer` chosen
    // (empty: the default printer). Returns once the user has printed or cancelled.
    virtual Answer ask(const QString& printer, QWidget* parent) = 0;
    // The paper the default printer uses; none when there is no printer or it doesn't say.
    virtual std::optional<QPageSize> defaultPageSize() = 0;

    // Shows no dialog: every question fails in words, and no printer names a paper.
    static std::shared_ptr<PrintDialog> unavailable();
    // The words of a dialog that can't be shown.
    static QString unavailableReason();
};
