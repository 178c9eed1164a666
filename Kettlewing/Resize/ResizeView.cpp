/*
 * Shows one window through three states: choosing options, running, and results. The constructor
 * loads the remembered options, build creates every widget once, and the input handlers write
 * changes into the members and mostly call follow, which derives what is visible from those
 * members. Pressing Resize stores the options and starts a run, whose reports fill m_results by
 * source path until the finished signal clears m_running. The state is never stored as such: it
 * comes from m_running and whether m_results is empty. A separate page shows help and the list of
 * presets.
 */
#include "Kettlewing/Resize/ResizeView.h"

#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Windows/WindowFit.h"
#include "KettlewingKit/Resize/Resizer.h"
#include "Platform/DesktopOpener.h"
#include "Platform/Platform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace fs = std::filesystem;
using Look::Font;

namespace {
// These two values share m_choice with the preset names, so no preset may be called "custom" or
// "percent".
const QString custom = QStringLiteral("custom");
const QString percentChoice = QStringLiteral("percent");
// This many labels are built up front, and follow fills them in the order of the pictures.
constexpr int maxFailureLines = 6;

QString resizeText(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The layout comes back through the reference. build passes the same variable for each row, so a
// row's widgets must be added before the next call replaces it.
QWidget* row(QWidget* parent, QHBoxLayout*& layout)
{
    auto* w = new QWidget(parent);
    layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return w;
}

// The field allows 0, so that it can be cleared while typing; current raises it to 1 before it is
// used.
QSpinBox* numberField(QWidget* parent)
{
    auto* f = new QSpinBox(parent);
    f->setRange(0, 999999);
    f->setButtonSymbols(QAbstractSpinBox::NoButtons);
    f->setFixedWidth(80);
    f->setGroupSeparatorShown(true);
    return f;
}

void colour(QLabel* label, const QColor& c)
{
    // Works on a copy of the label's palette, so its other colours stay as they were.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}
} // namespace

ResizeView::ResizeView(std::vector<fs::path> pictures, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_pictures(std::move(pictures)), m_close(std::move(close))
{
    m_o = ResizeTool::shared().resizeOptions();
    if (const auto* p = std::get_if<ResizeOptions::Percent>(&m_o.size)) {
        m_choice = percentChoice;
        m_percent = p->value;
    } else {
        // The size is either a percentage or a box; std::get would throw if it held anything else.
        const auto& box = std::get<ResizeOptions::Box>(m_o.size);
        m_choice = custom;
        // A preset is recognised by its label alone. A box of 800 × 600 with an empty or unknown
        // label matches none and comes back as a custom size with 800 and 600 in the fields.
        for (const auto& preset : ResizePreset::builtIn())
            if (preset.name == box.label) m_choice = preset.name;
        if (m_choice == custom) {
            m_customWValue = box.width;
            m_customHValue = box.height;
        }
    }
    // follow touches nearly every widget, so build has to come first.
    build();
    follow();
}

void ResizeView::build()
{
    // What scrolls where the window is smaller than it, above the buttons, which never do.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(18, 18, 18, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ToolTile(QStringLiteral("photo.stack"), 30, false, body));
    m_title = new QLabel(title(), body);
    m_title->setFont(Look::font(Font::title3, true));
    header->addWidget(m_title, 1);
    column->addLayout(header);

    // The options.
    m_optionsPart = new QWidget(body);
    auto* options = new QVBoxLayout(m_optionsPart);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(12);

    auto* sizeCard = new Card(m_optionsPart);
    sizeCard->addWidget(Look::label(QStringLiteral("Size"), Font::headline));
    m_choices = new QButtonGroup(this);
    auto addChoice = [&](const QString& label, const QString& value) {
        // The property carries the value that the toggle handler and choiceButton read back, which
        // leaves the visible label free to include the dimensions.
        auto* b = new QRadioButton(label, sizeCard);
        b->setProperty("choice", value);
        m_choices->addButton(b);
        sizeCard->addWidget(b);
        b->setChecked(value == m_choice);
    };
    for (const auto& p : ResizePreset::builtIn())
        addChoice(p.name + QStringLiteral("   %1 \u00D7 %2").arg(p.width).arg(p.height), p.name);
    addChoice(QStringLiteral("Custom size"), custom);
    addChoice(QStringLiteral("Percent of the original"), percentChoice);

    QHBoxLayout* l = nullptr;
    m_customRow = row(sizeCard, l);
    l->addWidget(new QLabel(QStringLiteral("Width"), m_customRow));
    m_customW = numberField(m_customRow);
    l->addWidget(m_customW);
    l->addWidget(new QLabel(QStringLiteral("\u00D7"), m_customRow));
    l->addWidget(new QLabel(QStringLiteral("Height"), m_customRow));
    m_customH = numberField(m_customRow);
    l->addWidget(m_customH);
    l->addWidget(Look::label(QStringLiteral("pixels"), Font::body, true, false, m_customRow));
    l->addStretch(1);
    sizeCard->addWidget(m_customRow);
    // Clamped while still 64 bits wide, so a stored 5,000,000,000 shows as 999,999 instead of
    // being cut down to some unrelated int.
    m_customW->setValue(int(std::clamp<qint64>(m_customWValue, 0, 999999)));
    m_customH->setValue(int(std::clamp<qint64>(m_customHValue, 0, 999999)));

    m_percentRow = row(sizeCard, l);
    m_percentSlider = new QSlider(Qt::Horizontal, m_percentRow);
    m_percentSlider->setRange(1, 40); // 5 to 200 in steps of 5
    // The slider counts steps of five: 50 percent becomes position 10, and 300 percent would be
    // 60, so it is held at 40. The bounds are long because std::clamp needs them to have the type
    // std::lround returns.
    m_percentSlider->setValue(int(std::clamp(std::lround(m_percent / 5), 1L, 40L)));
    l->addWidget(m_percentSlider, 1);
    m_percentLabel = new QLabel(m_percentRow);
    m_percentLabel->setFixedWidth(44);
    m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percentLabel->setFont(Look::font(Font::body));
    l->addWidget(m_percentLabel);
    sizeCard->addWidget(m_percentRow);
    options->addWidget(sizeCard);

    auto* saveCard = new Card(m_optionsPart);
    m_shapeRow = new QWidget(saveCard);
    auto* shapeColumn = new QVBoxLayout(m_shapeRow);
    shapeColumn->setContentsMargins(0, 0, 0, 0);
    shapeColumn->setSpacing(Card::spacing);
    QWidget* shapeLine = row(m_shapeRow, l);
    l->addWidget(new QLabel(QStringLiteral("Shape"), shapeLine));
    m_shape = new QComboBox(shapeLine);
    // The items must stand in the order of the enum's values: the stored fit is selected by its
    // number, and a chosen row is looked up in allFits by its index. The formats below follow the
    // same rule.
    for (auto f : ResizeOptions::allFits)
        m_shape->addItem(ResizeOptions::title(f));
    l->addWidget(m_shape);
    l->addStretch(1);
    shapeColumn->addWidget(shapeLine);
    m_turn = new QCheckBox(QStringLiteral("Turn the box for tall pictures"), m_shapeRow);
    shapeColumn->addWidget(m_turn);
    saveCard->addWidget(m_shapeRow);
    m_shrink = new QCheckBox(QStringLiteral("Only make pictures smaller"), saveCard);
    saveCard->addWidget(m_shrink);
    QWidget* formatLine = row(saveCard, l);
    l->addWidget(new QLabel(QStringLiteral("Save as"), formatLine));
    m_format = new QComboBox(formatLine);
    for (auto f : ResizeOptions::allFormats)
        m_format->addItem(ResizeOptions::title(f));
    l->addWidget(m_format);
    l->addStretch(1);
    saveCard->addWidget(formatLine);
    m_qualityRow = row(saveCard, l);
    l->addWidget(Look::label(QStringLiteral("Quality"), Font::body, true, false, m_qualityRow));
    m_qualitySlider = new QSlider(Qt::Horizontal, m_qualityRow);
    m_qualitySlider->setRange(400, 1000); // thousandths: a smooth slider from 0.4 to 1.0
    l->addWidget(m_qualitySlider, 1);
    m_qualityLabel = new QLabel(m_qualityRow);
    m_qualityLabel->setFixedWidth(40);
    m_qualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->addWidget(m_qualityLabel);
    saveCard->addWidget(m_qualityRow);
    saveCard->addWidget(Look::divider(saveCard));
    m_replace = new QCheckBox(QStringLiteral("Replace the originals"), saveCard);
    saveCard->addWidget(m_replace);
    m_note = Look::label(QString(), Font::caption, true, true, saveCard);
    saveCard->addWidget(m_note);
    options->addWidget(saveCard);
    column->addWidget(m_optionsPart);

    // The status of a run.
    m_statusPart = new QWidget(body);
    auto* status = new QVBoxLayout(m_statusPart);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    // The bar and the summary share the status part and take turns: the bar during the run, the
    // summary once it has ended with results.
    m_barPart = new QWidget(m_statusPart);
    auto* bar = new QVBoxLayout(m_barPart);
    bar->setContentsMargins(0, 0, 0, 0);
    m_barLabel = new QLabel(m_barPart);
    bar->addWidget(m_barLabel);
    m_bar = new QProgressBar(m_barPart);
    m_bar->setTextVisible(false);
    bar->addWidget(m_bar);
    status->addWidget(m_barPart);
    m_summaryPart = new QWidget(m_statusPart);
    auto* summary = new QVBoxLayout(m_summaryPart);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(6);
    QWidget* summaryLine = row(m_summaryPart, l);
    auto* check = new QLabel(summaryLine);
    check->setPixmap(
        Symbols::icon(QStringLiteral("checkmark.circle.fill"), Look::systemGreen()).pixmap(18, 18));
    l->addWidget(check);
    m_summary = new QLabel(summaryLine);
    m_summary->setFont(Look::font(Font::headline));
    colour(m_summary, Look::systemGreen());
    l->addWidget(m_summary, 1);
    summary->addWidget(summaryLine);
    m_skipped = Look::label(QString(), Font::body, true, true, m_summaryPart);
    summary->addWidget(m_skipped);
    for (int i = 0; i < maxFailureLines; ++i) {
        auto* f = Look::label(QString(), Font::callout, false, true, m_summaryPart);
        colour(f, Look::systemOrange());
        m_failures.push_back(f);
        summary->addWidget(f);
    }
    status->addWidget(m_summaryPart);
    column->addWidget(m_statusPart);
    column->addStretch(1);

    auto* footer = new QWidget;
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(18, 14, 18, 18);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    m_resize = new QPushButton(QStringLiteral("Resize"), footer);
    m_stopButton = new QPushButton(QStringLiteral("Stop"), footer);
    m_show = new QPushButton(QStringLiteral("Show in File Manager"), footer);
    m_done = new QPushButton(QStringLiteral("Done"), footer);
    // All five buttons stay in the layout for good, and follow shows the ones that fit the state.
    for (auto* b : {m_cancel, m_resize, m_stopButton, m_show, m_done})
        buttons->addWidget(b);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    // At least 480 × 520, where the screen has that room.
    whole->addWidget(WindowFit::scrolling(body, footer, QSize(480, 520)));

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes only while the options are showing. During a run or over the results it does
    // nothing, so a report isn't dismissed by a stray key.
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_results.empty() && !m_running && m_close) m_close();
    });
    // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut. They do
    // what the default button does: start from the options, close from the results, and nothing in
    // between.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            if (!m_results.empty()) {
                if (m_close) m_close();
            } else if (!m_running) {
                run();
            }
        });
    }
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    connect(m_resize, &QPushButton::clicked, this, &ResizeView::run);
    connect(m_stopButton, &QPushButton::clicked, this, &ResizeView::stop);
    connect(m_show, &QPushButton::clicked, this, [this] {
        const auto pictures = made();
        if (!pictures.empty()) Platform::get<DesktopOpener>().revealAll(pictures);
    });

    m_showing = true;
    m_shape->setCurrentIndex(int(m_o.fit));
    m_turn->setChecked(m_o.ignoreOrientation);
    m_shrink->setChecked(m_o.onlyShrink);
    m_format->setCurrentIndex(int(m_o.format));
    // Rounded, because a product such as 0.85 × 1000 may land just under the whole number and a
    // plain cast would lose a step. A stored quality below 0.4 sits at the slider's left end.
    m_qualitySlider->setValue(int(std::lround(std::clamp(m_o.quality, 0.4, 1.0) * 1000)));
    m_replace->setChecked(m_o.replaceOriginals);
    m_showing = false;

    // Connected only after the widgets have been filled, so loading the stored options never
    // writes anything back. Filling a combo box alone already selects its first item and would
    // otherwise overwrite the stored choice.
    connect(m_choices, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool on) {
        // Each change of choice toggles two buttons, the old one off and the new one on; only the
        // second carries the new value.
        if (!on) return;
        m_choice = b->property("choice").toString();
        follow();
    });
    connect(m_customW, &QSpinBox::valueChanged, this, [this](int v) {
        // Only the number is kept here. m_o.size still holds the loaded size, and current puts the
        // chosen one together when it is needed.
        m_customWValue = v;
        follow();
    });
    connect(m_customH, &QSpinBox::valueChanged, this, [this](int v) {
        m_customHValue = v;
        follow();
    });
    connect(m_percentSlider, &QSlider::valueChanged, this, [this](int v) {
        m_percent = v * 5;
        follow();
    });
    connect(m_shape, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is -1 when nothing is selected, which must not reach the array.
        if (i >= 0) m_o.fit = ResizeOptions::allFits[size_t(i)];
        follow();
    });
    connect(m_turn, &QCheckBox::toggled, this, [this](bool on) { m_o.ignoreOrientation = on; });
    connect(m_shrink, &QCheckBox::toggled, this, [this](bool on) { m_o.onlyShrink = on; });
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) m_o.format = ResizeOptions::allFormats[size_t(i)];
        follow();
    });
    connect(m_qualitySlider, &QSlider::valueChanged, this, [this](int v) {
        if (m_showing) return;
        m_o.quality = v / 1000.0;
        follow();
    });
    connect(m_replace, &QCheckBox::toggled, this, [this](bool on) {
        m_o.replaceOriginals = on;
        follow();
    });
}

QString ResizeView::title() const
{
    if (m_pictures.size() == 1)
        return QStringLiteral("Resize ") + resizeText(m_pictures.front().filename().string());
    return QStringLiteral("Resize %1 pictures").arg(m_pictures.size());
}

ResizeOptions ResizeView::current() const
{
    // Everything but the size is already up to date in m_o, since the handlers write to it
    // directly.
    ResizeOptions o = m_o;
    if (m_choice == custom) {
        // A cleared field counts as 1, so 0 × 600 becomes 1 × 600. The empty label is what makes
        // the constructor read the box as a custom size next time.
        o.size =
            ResizeOptions::Box{std::max<qint64>(1, m_customWValue), std::max<qint64>(1, m_customHValue), {}};
    } else if (m_choice == percentChoice) {
        o.size = ResizeOptions::Percent{m_percent};
    } else {
        // The preset's name goes along as the label, so the next window can select the same row
        // again.
        for (const auto& p : ResizePreset::builtIn())
            if (p.name == m_choice) o.size = ResizeOptions::Box{p.width, p.height, p.name};
    }
    return o;
}

QString ResizeView::sampleName() const
{
    const fs::path source = m_pictures.empty() ? fs::path("/photo.jpg") : m_pictures.front();
    std::string ext;
    switch (m_o.format) {
    case ResizeOptions::Format::same: {
        // The extension comes with its dot: "cat.PNG" gives ".PNG" and then "PNG", with its case
        // kept. A name without one stays empty, as substr(1) on an empty string would throw.
        const std::string e = source.extension().string();
        ext = e.empty() ? e : e.substr(1);
        break;
    }
    case ResizeOptions::Format::jpeg:
        ext = "jpg";
        break;
    default:
        ext = ResizeOptions::rawValue(m_o.format).toStdString();
    }
    return resizeText(Resizer::outputName(source, current(), {m_customWValue, m_customHValue}, ext).string());
}

std::vector<fs::path> ResizeView::made() const
{
    std::vector<fs::path> out;
    // Goes by the list of pictures, so the files come out in the order they were given, whatever
    // order the map has. A picture listed twice finds the same result both times, and the search
    // through the output keeps its file from appearing twice.
    for (const auto& p : m_pictures) {
        const auto it = m_results.find(p);
        if (it != m_results.end() && it->second.kind == ResizeOutcome::Kind::resized &&
            std::find(out.begin(), out.end(), it->second.path) == out.end())
            out.push_back(it->second.path);
    }
    return out;
}

QAbstractButton* ResizeView::choiceButton(const QString& value) const
{
    for (auto* b : m_choices->buttons())
        if (b->property("choice").toString() == value) return b;
    return nullptr;
}

void ResizeView::run()
{
    // A window does one run. Return also gets here, so the check can't be left to the button being
    // disabled.
    if (m_running || !m_results.empty()) return;
    const ResizeOptions options = current();
    // Remembered when a run starts, not while the options are edited, so cancelling the window
    // leaves the last used ones in place.
    ResizeTool::shared().setResizeOptions(options);
    m_running = true;
    m_progress = 0;
    follow();
    if (m_pictures.empty()) {
        m_running = false;
        follow();
        return;
    }
    // The run gets its own copy of the list, so the indexes it reports match m_pictures as long as
    // that stays unchanged. Connecting after the start loses nothing, because the reports are
    // queued.
    m_run = ResizeRun::start(m_pictures, options);
    connect(m_run, &ResizeRun::pictureDone, this, &ResizeView::pictureDone);
    // The flag for a stopped run isn't needed: the summary is made from the results alone. If the
    // stop came before the first picture, there are none and the options show again.
    connect(m_run, &ResizeRun::finished, this, [this](bool) {
        m_running = false;
        m_stopping = false;
        follow();
    });
}

void ResizeView::stop()
{
    if (!m_running || !m_run) return;
    // Only asks: m_running stays true until the run has finished the picture in hand and reported
    // its end, and until then the bar says it is stopping.
    m_stopping = true;
    m_run->stop();
    follow();
}

void ResizeView::pictureDone(int index, const ResizeOutcome& outcome)
{
    if (index < 0 || size_t(index) >= m_pictures.size()) return;
    // Results are kept by path, so a picture listed twice has one entry holding its later outcome.
    // Progress is therefore counted apart: three pictures with one repeated give two entries but a
    // progress of 3.
    m_results[m_pictures[size_t(index)]] = outcome;
    ++m_progress;
    follow();
}

void ResizeView::follow()
{
    // The one place that turns state into display. It sets no input's value, so the handlers can
    // call it freely without setting each other off.
    const bool editing = m_results.empty() && !m_running;
    m_optionsPart->setVisible(editing);
    m_statusPart->setVisible(!editing);
    m_customRow->setVisible(m_choice == custom);
    m_percentRow->setVisible(m_choice == percentChoice);
    m_percentLabel->setText(QString::number(qint64(m_percent)) + u'%');
    // A percentage has no box to fit into or turn, so these options apply only to presets and
    // custom sizes.
    m_shapeRow->setVisible(m_choice != percentChoice);
    // PNG is lossless and has no use for a quality setting.
    m_qualityRow->setVisible(m_o.format != ResizeOptions::Format::png);
    m_qualityLabel->setText(QString::number(qint64(m_o.quality * 100)) + u'%');
    m_note->setText(m_o.replaceOriginals
                        ? QStringLiteral("The originals go to the Trash, so they can be put back.")
                        : QStringLiteral("New copies sit beside the originals, named like ") + sampleName() +
                              u'.');

    const int total = int(m_pictures.size());
    m_barPart->setVisible(m_running);
    // A range of 0 to 0 would turn the bar into Qt's endless busy indicator, so the top is at
    // least 1.
    m_bar->setRange(0, std::max(1, total));
    m_bar->setValue(m_progress);
    m_barLabel->setText(m_stopping ? QStringLiteral("Stopping after this picture…")
                                   : QStringLiteral("Resizing %1 of %2…").arg(m_progress).arg(total));
    m_summaryPart->setVisible(!m_running && !m_results.empty());
    int skipped = 0;
    std::vector<QString> failures;
    for (const auto& p : m_pictures) {
        const auto it = m_results.find(p);
        // Pictures a stopped run never reached have no result and enter no count: with five
        // pictures and a stop after two, the summary covers those two.
        if (it == m_results.end()) continue;
        if (it->second.kind == ResizeOutcome::Kind::skipped) ++skipped;
        if (it->second.kind == ResizeOutcome::Kind::failed)
            failures.push_back(resizeText(p.filename().string()) + QStringLiteral(": ") + it->second.message);
    }
    const auto pictures = made();
    m_summary->setText(QStringLiteral("%1 resized").arg(pictures.size()));
    m_skipped->setVisible(skipped > 0);
    m_skipped->setText(QStringLiteral("%1 already smaller than that, left as they were.").arg(skipped));
    // With two failures the first two labels are filled and the other four hidden.
    for (size_t i = 0; i < m_failures.size(); ++i) {
        m_failures[i]->setVisible(i < failures.size());
        if (i < failures.size()) m_failures[i]->setText(failures[i]);
    }

    // The buttons change over when the first result arrives, not when the run ends. Until then
    // Cancel and Resize stay in view but disabled; after it Done can close the window while the
    // run carries on without it.
    m_cancel->setVisible(m_results.empty());
    m_resize->setVisible(m_results.empty());
    m_cancel->setEnabled(!m_running);
    m_resize->setEnabled(!m_running);
    m_resize->setDefault(m_results.empty());
    m_stopButton->setVisible(m_running);
    m_stopButton->setEnabled(!m_stopping);
    m_show->setVisible(!m_results.empty());
    m_done->setVisible(!m_results.empty());
    // Stays disabled when every picture failed or was skipped, as there is no new file to show.
    m_show->setEnabled(!pictures.empty());
    m_done->setDefault(!m_results.empty());
}

ResizerOptionsPage::ResizerOptionsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    card->addWidget(Look::label(QStringLiteral("How to use it"), Font::headline));
    card->addWidget(Look::label(
        QStringLiteral(
            "Select pictures in the file manager, right-click, and choose Resize Images. Pick a preset or "
            "your own size. Image Resizer remembers what you chose last time."),
        Font::callout, false, true));
    // Reads the same list as the window's size choices, so a change to the presets shows in both
    // places.
    for (const auto& p : ResizePreset::builtIn()) {
        auto* line = new QWidget(card);
        line->setObjectName(p.name);
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(Look::label(p.name, Font::callout, false, false, line));
        l->addStretch(1);
        auto* size = Look::label(QStringLiteral("%1 \u00D7 %2").arg(p.width).arg(p.height), Font::callout,
                                 true, false, line);
        QFont digits = size->font();
        // The style hint only guides Qt's choice when the font's own family can't be matched.
        digits.setStyleHint(QFont::Monospace);
        size->setFont(digits);
        l->addWidget(size);
        card->addWidget(line);
    }
    card->addWidget(Look::label(
        QStringLiteral(
            "Pictures are turned upright first, and their details (date, camera, place) are kept. JPEG, "
            "PNG, HEIC, TIFF, GIF, BMP, and WebP are read; WebP is saved as JPEG."),
        Font::caption, true, true));
}
