#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class Card;
class FlowLayout;
class GuestRoom;
class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class StageRemote;

// Words as chips that wrap onto as many rows as they need, each with a remove button.
class FlowWords : public QWidget {
    Q_OBJECT
public:
    FlowWords(const QStringList& words, std::function<void(const QString&)> remove,
              QWidget* parent = nullptr);
    void setWords(const QStringList& words);
    // The chips in order; each has a QToolButton named "remove".
    QList<QWidget*> chips() const { return m_chips; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;

    std::function<void(const QString&)> m_remove;
    QList<QWidget*> m_chips;
};

// The guest settings on the Stage settings page: preview, the screen, the blocked words and the
// stamps guests may use, written straight into the guest room.
class GuestSettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit GuestSettingsCard(GuestRoom& room, QWidget* parent = nullptr);

    QCheckBox* previewSwitch() const { return m_preview; }
    QCheckBox* screenSwitch() const { return m_screen; }
    FlowWords* words() const { return m_words; }
    QLineEdit* wordField() const { return m_field; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* starterButton() const { return m_starter; }
    // The built-in stamps' buttons in order, each named by its stamp id.
    const QList<QToolButton*>& stampButtons() const { return m_stamps; }

    // Trimmed of spaces and tabs at both ends (never of line breaks), lower case.
    static QString wordOf(const QString& typed);

private:
    void add();
    void sync();

    GuestRoom& m_room;
    QCheckBox* m_preview;
    QCheckBox* m_screen;
    FlowWords* m_words;
    QLineEdit* m_field;
    QPushButton* m_add;
    QPushButton* m_starter;
    QList<QToolButton*> m_stamps;
};

// The phone remote's card: what it does, and "Show the Code"; while on, the code, whether a
// phone is connected and "Stop the Remote"; the remote's problem underneath.
class RemoteCard : public QWidget {
    Q_OBJECT
public:
    explicit RemoteCard(StageRemote& remote, QWidget* parent = nullptr);

    QPushButton* showButton() const { return m_show; }
    QPushButton* stopButton() const { return m_stop; }
    QWidget* codeRow() const { return m_codeRow; }
    QLabel* qrCode() const { return m_qr; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* problemLabel() const { return m_problem; }

private:
    void sync();

    StageRemote& m_remote;
    QPushButton* m_show;
    QPushButton* m_stop;
    QVBoxLayout* m_codeColumn;
    FlowLayout* m_buttons;
    QWidget* m_codeRow;
    QLabel* m_qr;
    QLabel* m_statusIcon;
    QLabel* m_status;
    QLabel* m_problem;
};
