#pragma once

#include "Kettlewing/Feedback/FeedbackSender.h"

#include <QWidget>
#include <functional>

class Caddow;
class IconTheme;
class QCheckBox;
class QLabel;
class QPushButton;
class Updates;

// The settings window's first page: the icons' look and the menu's order, the key card,
// opening at login, updates, feedback and the way back to the welcome. It keeps nothing of its
// own: every block writes through the object that owns the setting and reads it anew.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    // What the page opens; each brings its window to the front.
    struct Actions {
        // A window by identifier ("welcome").
        std::function<void(const QString&)> openWindow;
        // The feedback form of a kind.
        std::function<void(FeedbackKind)> openFeedback;
    };

    GeneralPage(Caddow& caddow, Updates& updates, IconTheme& iconTheme, Actions actions,
                QWidget* parent = nullptr);

    QCheckBox* loginToggle() const { return m_login; }
    // Shown only while the last login change failed.
    QLabel* loginError() const { return m_loginError; }
    // Null without an updater.
    QCheckBox* automaticToggle() const { return m_automatic; }
    QPushButton* checkNowButton() const { return m_checkNow; }
    QLabel* lastCheckedLabel() const { return m_lastChecked; }
    // The result of the check the user started, and the offer of a newer release.
    QLabel* checkStatusLabel() const { return m_checkStatus; }
    QPushButton* downloadButton() const { return m_download; }
    // Null with an updater.
    QLabel* noFeedLabel() const { return m_noFeed; }
    QPushButton* bugButton() const { return m_bug; }
    QPushButton* featureButton() const { return m_feature; }
    QPushButton* showWelcomeButton() const { return m_showWelcome; }

    // "Last checked <date>", the date abbreviated and the time short.
    static QString lastCheckedText(const QDateTime& when);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshLogin();
    void refreshUpdates();

    Caddow& m_caddow;
    Updates& m_updates;
    Actions m_actions;
    QCheckBox* m_login;
    QLabel* m_loginError;
    QCheckBox* m_automatic = nullptr;
    QPushButton* m_checkNow = nullptr;
    QLabel* m_lastChecked = nullptr;
    QLabel* m_checkStatus = nullptr;
    QPushButton* m_download = nullptr;
    QLabel* m_noFeed = nullptr;
    QPushButton* m_bug;
    QPushButton* m_feature;
    QPushButton* m_showWelcome;
};
