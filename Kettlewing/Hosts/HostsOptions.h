#pragma once

#include <QWidget>

class HostsEditor;
class QPushButton;

// The hosts editor's options on its settings page: how to use it, and buttons that open the
// editor and the backup folder.
class HostsOptions : public QWidget {
    Q_OBJECT
public:
    explicit HostsOptions(HostsEditor& editor, QWidget* parent = nullptr);

    QPushButton* openButton() const { return m_open; }
    QPushButton* backupsButton() const { return m_backups; }

private:
    QPushButton* m_open;
    QPushButton* m_backups;
};
