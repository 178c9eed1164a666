#pragma once

#include <QWidget>

class Caddow;
class HotKeyCenter;
class KeyboardTools;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The keyboard tool's options: the key remaps and the shortcut remaps, each row edited in
// place (every edit goes straight into the controller, which saves and applies it), the
// missing permission with "Allow…", and the controller's last problem. No state of its own.
class KeyboardOptions : public QWidget {
    Q_OBJECT
public:
    KeyboardOptions(KeyboardTools& tools, Caddow& caddow, HotKeyCenter& hotKeys, QWidget* parent = nullptr);

    QPushButton* addKeyButton() const { return m_addKey; }
    QPushButton* addShortcutButton() const { return m_addShortcut; }
    QWidget* permissionRow() const { return m_permissionRow; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* runningLabel() const { return m_running; }
    // The rows now shown, in list order.
    QList<QWidget*> keyRows() const;
    QList<QWidget*> shortcutRows() const;

private:
    void rebuildKeys();
    void rebuildShortcuts();
    void refreshState();
    QWidget* keyRow(size_t position);
    QWidget* shortcutRow(size_t position);

    KeyboardTools& m_tools;
    Caddow& m_caddow;
    HotKeyCenter& m_hotKeys;
    QVBoxLayout* m_keyRows;
    QVBoxLayout* m_shortcutRows;
    QPushButton* m_addKey;
    QPushButton* m_addShortcut;
    QWidget* m_permissionRow;
    QLabel* m_error;
    QLabel* m_running;
};
