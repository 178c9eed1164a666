#pragma once

#include <QStringList>
#include <QWidget>

class NewFromTemplate;
class QCheckBox;
class QPushButton;
class QVBoxLayout;

// New from Template's options: whether the built-in kinds are offered, the way to the
// templates folder, and the template menu as the file manager shows it now.
class TemplateOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit TemplateOptionsPage(NewFromTemplate& tool, QWidget* parent = nullptr);

    QCheckBox* builtInSwitch() const { return m_builtIn; }
    QPushButton* openFolderButton() const { return m_openFolder; }
    // The menu's lines: a label per name ("entry"), a line per divider ("divider"), or the
    // one label "empty".
    QWidget* menuList() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showNames(const QStringList& names);
    void showStoredNames();

    NewFromTemplate& m_tool;
    QCheckBox* m_builtIn;
    QPushButton* m_openFolder;
    QWidget* m_list;
    QVBoxLayout* m_lines;
};
