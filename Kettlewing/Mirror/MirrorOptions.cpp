/*
 * Shows the open mirrors as editable rows and as a one-line count. Mirrors holds the list: its
 * openChanged signal makes MirrorOptions build its rows again and MirrorCountLine set its text.
 * Changes by the user go straight from a row to its MirrorWindow, and the row reads the window's
 * values back when it is built and when it is shown.
 */
#include "Kettlewing/Mirror/MirrorOptions.h"

#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

using Look::Font;

// The mirror must not be null, as its title is read here. After that the QPointer covers a window
// destroyed before the row, and the handlers then do nothing.
MirrorRow::MirrorRow(MirrorWindow* mirror, QWidget* parent) : QWidget(parent), m_mirror(mirror)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new FormRow;
    column->addLayout(top);
    auto* name = Look::wrapped(mirror->title(), this);
    // Without this, a title that looks like markup would be rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    top->addWidget(name);
    m_close = new WrapButton(QStringLiteral("Close"), this);
    m_close->setFont(Look::font(Font::callout));
    top->addWidget(m_close);

    // The slider beside its label, the switch at the row's end; each under the other where the
    // row is too narrow.
    auto* controls = new FormRow;
    column->addLayout(controls);
    auto* opacity = new FormRow(nullptr, FormRow::Grows::trailing);
    controls->addLayout(opacity);
    opacity->addWidget(Look::label(QStringLiteral("Opacity"), Font::callout, false, false, this));
    m_opacity = new QSlider(Qt::Horizontal, this);
    // Hundredths, from 0.3 to 1.
    m_opacity->setRange(30, 100);
    opacity->addWidget(m_opacity);
    m_through = new WrapCheckBox(QStringLiteral("Clicks pass through"), this);
    m_through->setFont(Look::font(Font::callout));
    controls->addWidget(m_through);
    refresh();

    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_mirror) m_mirror->close();
    });
    connect(m_opacity, &QSlider::valueChanged, this, [this](int v) {
        if (m_mirror) m_mirror->setOpacity(v / 100.0);
    });
    connect(m_through, &QCheckBox::toggled, this, [this](bool on) {
        if (m_mirror) m_mirror->setClickThrough(on);
    });
}

MirrorWindow* MirrorRow::mirror() const
{
    return m_mirror;
}

void MirrorRow::refresh()
{
    if (!m_mirror) return;
    // Without the blockers, setting the controls would write back to the mirror and rounding would
    // alter it: 0.456 shows as 46 and would return as 0.46.
    const QSignalBlocker a(m_opacity), b(m_through);
    // Rounded, since 0.57 * 100 falls just below 57 and would truncate to 56. An opacity under 0.3
    // shows as 30, the slider's minimum.
    m_opacity->setValue(qRound(m_mirror->opacity() * 100));
    m_through->setChecked(m_mirror->clickThrough());
}

void MirrorRow::showEvent(QShowEvent* event)
{
    // Picks up changes made to the mirror by other means while the row was hidden.
    refresh();
    QWidget::showEvent(event);
}

MirrorOptions::MirrorOptions(Mirrors& mirrors, QWidget* parent) : QWidget(parent), m_mirrors(mirrors)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Look::label(QStringLiteral("How to use it"), Font::headline, false, false, this));
    column->addWidget(Look::label(
        QStringLiteral(
            "Choose a window, then mirror all of it or drag out the part you want. The mirror floats over "
            "every other window and stays live; drag its corner to resize. The window itself stays where "
            "it is, as it is, so only what you chose floats on top."),
        Font::callout, false, true, this));
    m_pick = new WrapButton(QStringLiteral("Mirror a Window…"), this);
    auto* row = new FlowLayout;
    column->addLayout(row);
    row->addWidget(m_pick);
    m_heading = Look::label(QStringLiteral("Open mirrors"), Font::headline, false, false, this);
    column->addWidget(m_heading);
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    column->addLayout(m_list);
    // The stretch takes the spare height, so the list stays up under its heading.
    column->addStretch(1);
    connect(m_pick, &QPushButton::clicked, &mirrors, &Mirrors::pick);
    connect(&mirrors, &Mirrors::openChanged, this, &MirrorOptions::rebuild);
    rebuild();
}

void MirrorOptions::rebuild()
{
    for (MirrorRow* r : std::as_const(m_rows)) {
        // deleteLater waits for the event loop, so hiding takes the old rows off the page at once.
        // They are not deleted directly because the rebuild may come from a click on a row's own
        // Close.
        r->hide();
        r->deleteLater();
    }
    m_rows.clear();
    for (MirrorWindow* m : m_mirrors.open()) {
        auto* r = new MirrorRow(m, this);
        m_list->addWidget(r);
        m_rows << r;
    }
    m_heading->setVisible(!m_rows.isEmpty());
}

MirrorCountLine::MirrorCountLine(Mirrors& mirrors, QWidget* parent) : QLabel(parent), m_mirrors(mirrors)
{
    setFont(Look::font(Font::caption));
    setForegroundRole(QPalette::PlaceholderText);
    setWordWrap(true);
    connect(&mirrors, &Mirrors::openChanged, this, &MirrorCountLine::refresh);
    refresh();
}

void MirrorCountLine::refresh()
{
    const int n = int(m_mirrors.open().size());
    setText(Mirrors::countText(n));
    // At zero the line hides but stays connected, so the next mirror brings it back.
    setVisible(n > 0);
}
