#pragma once

#include "Kettlewing/Feedback/FeedbackSender.h"
#include "KettlewingKit/Feedback/FeedbackKind.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The content of a feedback window: the report form (what it is about, summary, details, e-mail,
// what goes along, the exact JSON) and, once sent or saved, the done view. Everything but the
// e-mail starts over when the window is shown again after a close.
class FeedbackView : public QWidget {
    Q_OBJECT
public:
    using DiagnosticsSource = std::function<FeedbackPayload::Diagnostics()>;
    FeedbackView(FeedbackKind kind, DiagnosticsSource diagnostics, QWidget* parent = nullptr);

    static constexpr const char* emailKey = "feedbackEmail";
    static constexpr int titleLimit = 200;
    static constexpr int detailsLimit = 20000;
    static constexpr int emailLimit = 200;

    FeedbackKind kind() const { return m_kind; }
    // The report the form would send now.
    FeedbackPayload payload() const;
    QString previewJSON() const;
    bool canSend() const;
    bool isDone() const { return m_done; }
    const QString& reportId() const { return m_reportId; }
    const std::optional<FeedbackPayload::Crash>& crash() const { return m_crash; }
    // The last outcome's text and whether it is a failure shown in red.
    const std::optional<QString>& result() const { return m_result; }
    bool resultIsError() const { return m_resultIsError; }

    // The form's parts, for tests and the window.
    QComboBox* areaPicker() const { return m_area; }
    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* detailsEditor() const { return m_details; }
    QLineEdit* emailField() const { return m_email; }
    QCheckBox* systemToggle() const { return m_includeSystem; }
    QCheckBox* crashToggle() const { return m_includeCrash; }
    QToolButton* previewToggle() const { return m_showWhatsSent; }
    QPlainTextEdit* preview() const { return m_preview; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* anotherButton() const { return m_another; }
    QLabel* resultLabel() const { return m_resultLabel; }
    QLabel* waitingLabel() const { return m_waiting; }

public slots:
    void send();
    // "Report Another" / "Suggest Another".
    void another();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildDone();
    void startOver();
    void refresh();
    void finish(const FeedbackSender::Outcome& outcome);

    FeedbackKind m_kind;
    DiagnosticsSource m_diagnostics;
    QString m_reportId;
    std::optional<FeedbackPayload::Crash> m_crash;
    std::optional<QString> m_result;
    bool m_resultIsError = false;
    bool m_sending = false;
    bool m_done = false;
    bool m_closed = false;
    bool m_watching = false;
    // Bumped by every start-over, so an outcome for a closed form is not shown.
    int m_generation = 0;

    QWidget* m_formPage = nullptr;
    QWidget* m_donePage = nullptr;
    QComboBox* m_area = nullptr;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLineEdit* m_email = nullptr;
    QCheckBox* m_includeSystem = nullptr;
    QCheckBox* m_includeCrash = nullptr;
    QToolButton* m_showWhatsSent = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QLabel* m_resultLabel = nullptr;
    QLabel* m_waiting = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_send = nullptr;
    QLabel* m_doneLabel = nullptr;
    QPushButton* m_another = nullptr;
    QPushButton* m_close = nullptr;
};

namespace FeedbackText {
// The first `limit` user-perceived characters of `text`.
QString cut(const QString& text, int limit);
// How many user-perceived characters `text` has.
int length(const QString& text);
// Spaces and tabs trimmed from both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text);
} // namespace FeedbackText
