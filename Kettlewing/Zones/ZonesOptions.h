#pragma once

#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class ZoneEditor;
class Zones;

// The zones tool's options: how to use it, the drag key and zone keys, each display's layout,
// and the layout editor. Every change goes straight to the controller, which stores it.
class ZonesOptions : public QWidget {
    Q_OBJECT
public:
    explicit ZonesOptions(Zones& zones, QWidget* parent = nullptr);

    // The how-to paragraph for a drag key.
    static QString howTo(const QString& modifier);
    // The first name "<source> 2", "<source> 3", ... that no layout bears.
    static QString copyName(const QString& source, const QStringList& taken);

    QString editing() const { return m_editing; }
    void setEditing(const QString& name);
    std::optional<int> selected() const { return m_selected; }
    void setSelected(std::optional<int> zone);
    // The chosen zone's (column, row) in the edited layout.
    std::optional<std::pair<int, int>> pos() const;

    void copy();
    void splitSideBySide();
    void splitTopAndBottom();
    void removeZone();
    void setGap(double gap);

    // Parts tests look at.
    ZoneEditor* editor() const { return m_editor; }
    QComboBox* editingPicker() const { return m_picker; }
    QComboBox* modifierPicker() const { return m_modifier; }
    QPushButton* splitColumnButton() const { return m_splitColumn; }
    QPushButton* splitRowButton() const { return m_splitRow; }
    QPushButton* removeButton() const { return m_remove; }
    QSpinBox* gapStepper() const { return m_gap; }
    QLabel* howToLabel() const { return m_howTo; }
    QLabel* floatingLabel() const { return m_floatingNote; }
    QList<QComboBox*> displayPickers() const { return m_displayPickers; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    int editedIndex() const;
    void refresh();
    void rebuildDisplays();
    template <typename F> void change(F f);

    Zones& m_zones;
    QString m_editing;
    std::optional<int> m_selected;
    bool m_filling = false;

    QLabel* m_howTo;
    QLabel* m_keyNote;
    QLabel* m_floatingNote;
    std::optional<QString> m_notedFor;
    QComboBox* m_modifier;
    QCheckBox* m_numberKeys;
    QVBoxLayout* m_displays;
    QList<QComboBox*> m_displayPickers;
    QComboBox* m_picker;
    QWidget* m_editArea;
    ZoneEditor* m_editor;
    QPushButton* m_splitColumn;
    QPushButton* m_splitRow;
    QPushButton* m_remove;
    QSpinBox* m_gap;
};
