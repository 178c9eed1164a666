#pragma once

#include "Platform/ProcessTable.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The File Locksmith window: the processes that hold the items, each with Quit…, looked for
// again on "Check Again" and shortly after a quit. A scan runs off the main thread; when scans
// overlap, only the one started last is shown.
class LocksmithView : public QWidget {
    Q_OBJECT
public:
    enum class Answer { cancel, quit, forceQuit };
    // Asks how to quit a holder (the quit question); tests answer it themselves.
    using Ask = std::function<Answer(const FileHolder& holder)>;
    // Asks before force-quitting a process the session runs on; true to go on.
    using Warn = std::function<bool(const FileHolder& holder)>;

    LocksmithView(std::vector<std::filesystem::path> items, std::function<void()> close,
                  QWidget* parent = nullptr);

    // Looks again: the list empties and "Looking…" shows until the scan is back.
    void refresh();
    // The quit question for one holder, then the quit it answers.
    void askToQuit(const FileHolder& holder);
    // Quits the holder, politely or by force, and looks again 1.2 seconds later. Politely: its
    // windows are asked to close (SIGTERM when it has none); should it still run without a
    // window after the polite wait, SIGTERM follows.
    void quit(const FileHolder& holder, bool force);
    // How long a politely quit app has to close before SIGTERM (3 seconds).
    void setPoliteWait(int milliseconds) { m_politeWait = milliseconds; }

    void setAsk(Ask ask) { m_ask = std::move(ask); }
    void setWarn(Warn warn) { m_warn = std::move(warn); }

    const std::optional<LocksmithResult>& result() const { return m_result; }
    QString title() const;
    QString subtitle() const;
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* noteLabel() const { return m_note; }
    QWidget* lookingPart() const { return m_looking; }
    QWidget* nothingPart() const { return m_nothing; }
    QWidget* listPart() const { return m_list; }
    QPushButton* checkAgainButton() const { return m_checkAgain; }
    QPushButton* doneButton() const { return m_done; }
    // The rows of the list, one per holder, in order.
    const std::vector<QWidget*>& rows() const { return m_rows; }

private:
    // Starts a scan; what shows is left to follow().
    void look();
    void scanned(quint64 generation, ProcessTable::Scan scan);
    void follow();
    QWidget* row(const FileHolder& holder);

    std::vector<std::filesystem::path> m_items;
    std::function<void()> m_close;
    std::optional<LocksmithResult> m_result;
    std::map<qint32, std::shared_ptr<ProcessTable::Process>> m_processes;
    quint64 m_generation = 0;
    int m_politeWait = 3000;
    Ask m_ask;
    Warn m_warn;

    QLabel* m_subtitle = nullptr;
    QPushButton* m_checkAgain = nullptr;
    QWidget* m_looking = nullptr;
    QWidget* m_nothing = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_done = nullptr;
    std::vector<QWidget*> m_rows;
};
