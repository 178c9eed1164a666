/*
 * Tests the hosts editor's window with a real HostsEditor and its model behind it, and a fake
 * writer at the end of the road. open() loads bytes and builds the view on them; tests then edit
 * through the model, the table's cell field or the text box. These routes change the same
 * HostsFile, from which rows, problems, warnings and the state of the Save button follow at once.
 * The checks therefore compare the widgets with editor.file() right after an edit, without
 * waiting.
 */
#include "Kettlewing/Hosts/HostsEditorView.h"

#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Hosts/HostsEntriesModel.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeHostsWriter.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The two warnings stand for lines that are missing or turned off. They are advice: unlike a
// problem, a warning leaves Save enabled.
const QString localhostWarning = "127.0.0.1 localhost is missing or turned off; many apps expect it.";
const QString localhost6Warning = "::1 localhost is missing or turned off.";

class HostsEditorViewTest : public ::testing::Test {
protected:
    // The bytes have to be loaded before the view is built, so that it starts from a filled
    // editor. A file that fails to load still gets a view, with its buttons off.
    void open(const QByteArray& bytes)
    {
        writer->bytes = bytes;
        editor.load();
        view = std::make_unique<HostsEditorView>(editor, [] {});
    }

    // Goes through the current view's model, so open() must have run.
    QModelIndex cell(int row, int column) const { return view->model()->index(row, column); }

    QTemporaryDir dir;
    std::shared_ptr<FakeHostsWriter> writer = std::make_shared<FakeHostsWriter>();
    fs::path backups = fs::path(dir.path().toStdString()) / "Hosts Backups";
    HostsEditor editor{writer, std::make_shared<FakeClock>(), backups};
    // Declared last so that it is destroyed before the editor it refers to.
    std::unique_ptr<HostsEditorView> view;
};

} // namespace

TEST_F(HostsEditorViewTest, shouldListNoRowsForCommentsAndKeepThemWhenAnEntryIsAdded)
{
    open("# Host Database\n\n# end\n");
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(view->shownWarnings(), QStringList({localhostWarning, localhost6Warning}));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    view->addButton()->click();
    EXPECT_EQ(view->model()->rowCount(), 1);
    // The new entry goes after the last line of the file, behind the closing comment, and the
    // comments and the empty line keep their places.
    EXPECT_EQ(editor.file().text(), "# Host Database\n\n# end\n127.0.0.1\texample.test\n");
    // Both localhost entries are still absent here, so this also shows that warnings don't hold up
    // a save.
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_TRUE(view->revertButton()->isEnabled());
}

// The names reach the model with each key while the field is still open. If the model's normal
// form, one space between names, were written back into the field, the second space would vanish
// under the user's hands.
TEST_F(HostsEditorViewTest, shouldKeepTheSpacesTypedBetweenNames)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1\tnas\n");
    view->show();
    auto* table = view->findChild<QTableView*>();
    ASSERT_TRUE(table);
    table->setCurrentIndex(cell(2, HostsEntriesModel::Names));
    table->edit(cell(2, HostsEntriesModel::Names));
    auto* field = table->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    // Puts the caret behind "nas" and drops any selection, so that the keys are added to the text
    // instead of replacing it.
    field->end(false);
    QTest::keyClicks(field, QStringLiteral(" files  backup"));
    EXPECT_EQ(field->text(), QStringLiteral("nas files  backup"));
    EXPECT_EQ(editor.file().entries()[2].names, QStringList({"nas", "files", "backup"}));
}

TEST_F(HostsEditorViewTest, shouldRemoveOnlyTheRowsLine)
{
    open("# a\n10.0.0.1 one\n# b\n10.0.0.2 two\n# c\n");
    view->model()->removeEntry(0);
    EXPECT_EQ(editor.file().text(), "# a\n# b\n10.0.0.2 two\n# c\n");
    EXPECT_EQ(view->model()->rowCount(), 1);
}

// The file changes before the rows follow it; a view that reads the rows while they move (to
// move its current cell, or for a screen reader) must get nothing rather than another line.
TEST_F(HostsEditorViewTest, shouldAnswerForRowsBeingMovedWithoutReadingOtherLines)
{
    open("# a\n10.0.0.1 one\n# b\n10.0.0.2 two\n# c\n10.0.0.3 three\n");
    auto* model = view->model();
    QStringList seen;
    // Reads as many rows as the model claims to have, which during a change is still the old count
    // while the file already has its new lines.
    auto readAll = [&] {
        for (int row = 0; row < model->rowCount(); ++row)
            seen << model->data(cell(row, HostsEntriesModel::Names), Qt::DisplayRole).toString();
    };
    // Both signals come before the rows move, the moment when a row's stored line may point at
    // another line or past the end.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, readAll);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, readAll);
    model->removeEntry(0);
    // The line of "one" has left the file by the time the signal is sent, so its row must answer
    // with nothing.
    EXPECT_FALSE(seen.contains("one"));
    model->setData(cell(0, HostsEntriesModel::Address), "10.0.0.20", Qt::EditRole);
    std::vector<HostsFile::Line> lines;
    lines.emplace_back(HostsFile::Other{"# new"});
    lines.emplace_back(HostsFile::Entry(true, "10.0.0.9", {"nine"}));
    // Puts two lines in place of "# a". Two entries were left after the removal and one of the new
    // lines is an entry, so the rows become nine, two and three. The other new line is a comment,
    // which shifts the lines of the later rows by one without adding a row.
    editor.replaceLines(0, 1, std::move(lines));
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(cell(0, HostsEntriesModel::Names), Qt::DisplayRole).toString(), "nine");
    EXPECT_EQ(model->data(cell(2, HostsEntriesModel::Names), Qt::DisplayRole).toString(), "three");
}

TEST_F(HostsEditorViewTest, shouldShowProblemsAsTypedAndBlockTheSave)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1\tnas\n");
    auto* model = view->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Blanks around an address are trimmed before it is kept, as the wording of the problem shows.
    // Three numbers don't make an address.
    model->setData(cell(2, HostsEntriesModel::Address), " 1.2.3\t", Qt::EditRole);
    EXPECT_EQ(view->shownProblems(), QStringList({"1.2.3 isn't an IP address."}));
    EXPECT_FALSE(view->saveButton()->isEnabled());

    // The address is mended first, so the problem that follows comes from the empty names alone.
    model->setData(cell(2, HostsEntriesModel::Address), "10.0.0.1", Qt::EditRole);
    model->setData(cell(2, HostsEntriesModel::Names), "", Qt::EditRole);
    EXPECT_EQ(view->shownProblems(), QStringList({"10.0.0.1 has no host name."}));

    // Runs of spaces separate names without making empty ones: "a b  c" gives three.
    model->setData(cell(2, HostsEntriesModel::Names), "a b  c", Qt::EditRole);
    EXPECT_EQ(editor.file().entries()[2].names, QStringList({"a", "b", "c"}));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    // In this cell a tab is part of the name and not a separator, so "a\tb" stays one name and an
    // invalid one.
    model->setData(cell(2, HostsEntriesModel::Names), "a\tb", Qt::EditRole);
    EXPECT_EQ(view->shownProblems(), QStringList({"a\tb isn't a valid host name."}));
    // What the resolver reads as a name is one: a trailing dot, a comma.
    model->setData(cell(2, HostsEntriesModel::Names), "example.com. a,b", Qt::EditRole);
    EXPECT_TRUE(view->shownProblems().isEmpty());
    EXPECT_TRUE(view->saveButton()->isEnabled());

    model->setData(cell(2, HostsEntriesModel::Names), "nas", Qt::EditRole);
    model->setData(cell(2, HostsEntriesModel::Note), "office", Qt::EditRole);
    // An entry that is turned off stays in the file as a comment: "# " goes before the address,
    // and the note follows the names after " # ".
    model->setData(cell(2, HostsEntriesModel::On), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(editor.file().text(), "127.0.0.1\tlocalhost\n::1\tlocalhost\n# 10.0.0.1\tnas # office\n");
    // Emptying the cell removes the comment altogether; the entry doesn't keep an empty one.
    model->setData(cell(2, HostsEntriesModel::Note), "", Qt::EditRole);
    EXPECT_EQ(editor.file().entries()[2].comment, std::nullopt);
}

TEST_F(HostsEditorViewTest, shouldDrawEveryRemoveButtonWithOneIconInTheTextColour)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1\tnas\n");
    // Copies of a QIcon share their cache key, while an icon drawn anew gets its own. Equal keys
    // for two rows therefore prove that one icon serves both.
    auto icon = [&](int row) {
        return view->model()->data(cell(row, HostsEntriesModel::Remove), Qt::DecorationRole).value<QIcon>();
    };
    // The table sizes its columns from up to a thousand rows after every keystroke in text
    // mode: drawing the symbol again for each row stalled typing into a blocklist.
    EXPECT_EQ(icon(0).cacheKey(), icon(2).cacheKey());

    const QPalette before = QApplication::palette();
    QPalette red = before;
    red.setColor(QPalette::WindowText, Qt::red);
    QApplication::setPalette(red);
    // The pixmap is taken while the red palette is in force, so an icon that had kept the earlier
    // text colour would fail here. The palette is put back straight afterwards because it belongs
    // to the whole application and would reach later tests.
    const QImage drawn = icon(1).pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
    QApplication::setPalette(before);
    bool redSeen = false;
    for (int y = 0; y < drawn.height() && !redSeen; ++y)
        for (int x = 0; x < drawn.width() && !redSeen; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // One clearly red pixel is enough. Faint pixels at the edges of the strokes are
            // skipped by the alpha bound, and the colour bounds leave room for smoothing.
            redSeen = c.alpha() > 128 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_TRUE(redSeen);
}

TEST_F(HostsEditorViewTest, shouldReparseTypedTextAndShowOnlyEntriesBackInTheList)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    view->setTextMode(true);
    EXPECT_EQ(view->textEdit()->toPlainText(), "127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    const QString typed =
        "127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1 bad name#x\n10.0.0.2 good\n10.0.0.3 \vname\n";
    // Setting the text is parsed at once, as typing would be, so the problems can be read on the
    // next line.
    view->textEdit()->setPlainText(typed);
    // A line the resolver reads a name from that it would split otherwise is a problem, as the
    // hosts helper would refuse it. What is typed is saved as typed.
    EXPECT_EQ(view->shownProblems(), QStringList({"\vname isn't a valid host name."}));
    EXPECT_EQ(editor.file().text(), typed);
    EXPECT_FALSE(view->saveButton()->isEnabled());
    view->setTextMode(false);
    // Five lines were typed and four rows come back: the list shows the lines that parse as
    // entries, and the text keeps the rest.
    EXPECT_EQ(view->model()->rowCount(), 4);
    view->setTextMode(true);
    // The same vertical tab behind a "#" is harmless, as the line isn't in force.
    view->textEdit()->setPlainText(
        "127.0.0.1\tlocalhost\n::1\tlocalhost\n# 10.0.0.1 \vname\n\n10.0.0.2 good\n");
    EXPECT_TRUE(view->shownProblems().isEmpty());
    EXPECT_TRUE(view->saveButton()->isEnabled());
    // Lines the resolver ignores hold nothing up: an address alone, a bad address, no address.
    view->textEdit()->setPlainText(
        "127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.5\n1.2.3.999 bad\nsome words\n10.0.0.2 good\n");
    EXPECT_TRUE(view->shownProblems().isEmpty());
    EXPECT_TRUE(view->saveButton()->isEnabled());
}

// A file holding a name with a trailing dot, as the resolver reads it: the line is listed among
// the entries and the file can be saved.
TEST_F(HostsEditorViewTest, shouldListAndSaveANameWithATrailingDot)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n1.2.3.4 example.com.\n");
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(editor.file().entries()[2].names, QStringList({"example.com."}));
    EXPECT_TRUE(view->shownProblems().isEmpty());
    // Goes through the cell's own splitting and checking, where the load above went through the
    // parser. Both must accept the final dot.
    view->model()->setData(cell(2, HostsEntriesModel::Names), "example.com. www.example.com.", Qt::EditRole);
    EXPECT_TRUE(view->shownProblems().isEmpty());
    EXPECT_TRUE(view->saveButton()->isEnabled());
}

// A comment in prose that starts with an address is no row, and with a lone address in force it
// is kept as it is and holds up no save.
TEST_F(HostsEditorViewTest, shouldKeepProseCommentsAndLinesTheResolverIgnoresAsTheyAre)
{
    // Two of these five lines give no row: the prose comment and the lone address. The last one
    // does, as an entry that is turned off, because an address and a name are all that follow its
    // "#".
    const QByteArray kept = "127.0.0.1\tlocalhost\n::1\tlocalhost\n# 10.0.0.1 is the router, see wiki!\n"
                            "10.0.0.5\n#10.0.0.9   nas\n";
    open(kept);
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(view->model()->data(cell(2, HostsEntriesModel::Names), Qt::DisplayRole).toString(), "nas");
    EXPECT_TRUE(view->shownProblems().isEmpty());
    EXPECT_FALSE(view->saveButton()->isEnabled()) << "nothing changed";
    view->addButton()->click();
    EXPECT_TRUE(view->shownProblems().isEmpty());
    ASSERT_TRUE(view->saveButton()->isEnabled());
    view->saveButton()->click();
    // Read without waiting: the write has been handed over by the time click() returns, and just
    // its answer is still to come.
    ASSERT_EQ(writer->writes.size(), 1u);
    // Everything before the added line is expected byte for byte, including the three spaces in
    // the line that is turned off.
    EXPECT_EQ(writer->writes[0].first, kept + "127.0.0.1\texample.test\n");
}

// Typing into a blocklist parses only the lines it changes: the file, the rows and the saved text
// must still be what a parse of the whole text gives, wherever the edit is.
TEST_F(HostsEditorViewTest, shouldFollowTypingInALargeFileAsAWholeParseWould)
{
    // Three lines and 3000 entries, each ended by a line feed, make 3004 blocks in the text box:
    // the last one, number 3003, is empty. The middle is block 1502, which holds ads1499.
    QByteArray bytes = "127.0.0.1\tlocalhost\n::1\tlocalhost\n# Blocklist\n";
    for (int i = 0; i < 3000; ++i)
        bytes += "0.0.0.0 ads" + QByteArray::number(i) + ".example\n";
    open(bytes);
    view->show();
    view->setTextMode(true);
    QPlainTextEdit* text = view->textEdit();
    auto* model = view->model();
    // Never set back to zero, so the edits that may rebuild the model have to come last in the
    // list below.
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    // Compares the file, its text and each row with a fresh parse of what the box holds now. An
    // ASSERT in here leaves just the lambda, which is why the loop asks HasFatalFailure() after
    // each call.
    auto matchesWholeParse = [&](const char* what) {
        const HostsFile whole = HostsFile::parse(text->toPlainText());
        ASSERT_EQ(editor.file(), whole) << what;
        ASSERT_EQ(editor.file().text(), whole.text()) << what;
        const auto entries = whole.entries();
        ASSERT_EQ(model->rowCount(), int(entries.size())) << what;
        for (int row = 0; row < model->rowCount(); ++row) {
            ASSERT_EQ(model->data(cell(row, HostsEntriesModel::Address), Qt::EditRole).toString(),
                      entries[size_t(row)].address)
                << what << ", row " << row;
            ASSERT_EQ(model->data(cell(row, HostsEntriesModel::Names), Qt::EditRole).toString(),
                      entries[size_t(row)].names.join(' '))
                << what << ", row " << row;
        }
    };
    // Blocks are counted in the text as the earlier edits left it, so the block numbers in the
    // list depend on the order of the edits.
    auto caretAt = [&](int block, bool end) {
        QTextCursor c(text->document()->findBlockByNumber(block));
        if (end) c.movePosition(QTextCursor::EndOfBlock);
        text->setTextCursor(c);
    };
    const int middle = text->document()->blockCount() / 2;
    const int last = text->document()->blockCount() - 1;
    // The id marks an entry that was carried over instead of parsed again. The second entry is
    // used because none of the edits touches its line.
    const QUuid kept = editor.file().entries()[1].id;
    struct Edit {
        const char* what;
        int block;
        bool end;
        std::function<void()> keys;
        // Each block still one line, so only the changed lines are parsed again.
        bool inStep = true;
    };
    // Captures the keys by value: the function made here runs later, after the argument is gone.
    auto type = [&](const QString& keys) { return [&text, keys] { QTest::keyClicks(text, keys); }; };
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, int times = 1) {
        return [&text, k, m, times] {
            for (int i = 0; i < times; ++i)
                QTest::keyClick(text, k, m);
        };
    };
    for (const Edit& e : {
             Edit{"a line typed at the start", 0, false, type("10.0.0.7 nas")},
             Edit{"taken back", 0, false, key(Qt::Key_Delete, Qt::NoModifier, 12)},
             Edit{"a name typed in the middle", middle, true, type(" more.example")},
             Edit{"the entry broken", middle, true, type("!")},
             Edit{"a line split", middle, false,
                  [&] {
                      QTest::keyClicks(text, "0.0.0.0");
                      QTest::keyClick(text, Qt::Key_Return);
                  }},
             Edit{"lines joined", middle + 1, false, key(Qt::Key_Backspace)},
             Edit{"an empty line before an entry", middle + 5, false, key(Qt::Key_Return)},
             Edit{"taken back", middle + 6, false, key(Qt::Key_Backspace)},
             Edit{"a line at the end", last, false, type("10.0.0.9 end.example")},
             Edit{"the final line feed typed", last, true, key(Qt::Key_Return)},
             Edit{"a second final line feed", last + 1, true, key(Qt::Key_Return)},
             Edit{"both taken back", last + 2, false, key(Qt::Key_Backspace, Qt::NoModifier, 2)},
             Edit{"a no-break space", last, true, type(QString(QChar::Nbsp) + "x.example")},
             Edit{"lines pasted", middle, false,
                  [&] { text->insertPlainText("1.1.1.1 p\n# 2.2.2.2 q\nno entry\n"); }},
             Edit{"undone", middle, false, key(Qt::Key_Z, Qt::ControlModifier)},
             // A line separator within a block reads as a line feed: the whole text is parsed.
             Edit{"a line separator", middle, true, key(Qt::Key_Return, Qt::ShiftModifier), false},
             Edit{"a name after it", middle, true, type("sep.example"), false},
             Edit{"the separator taken back", middle, true, key(Qt::Key_Backspace, Qt::NoModifier, 12),
                  false},
         }) {
        caretAt(e.block, e.end);
        e.keys();
        matchesWholeParse(e.what);
        // Stops at the first edit that differs, as the later ones start from its result and would
        // fail with it.
        if (HasFatalFailure()) return;
        if (e.inStep) {
            // The rows were moved, not rebuilt, and untouched lines kept their entries.
            EXPECT_EQ(resets, 0) << e.what;
            EXPECT_EQ(editor.file().entries()[1].id, kept) << e.what;
        }
    }

    editor.save(editor.file().text());
    ASSERT_EQ(writer->writes.size(), 1u);
    // What is written must equal the text of a full parse as well, so an edit that left the list
    // right but the lines wrong would show here.
    EXPECT_EQ(writer->writes[0].first, HostsFile::parse(text->toPlainText()).text().toUtf8());
}

// Entries spaced otherwise than the normal form are no change: saving would write the same file.
TEST_F(HostsEditorViewTest, shouldOfferNoSaveForAFileLeftAsItWas)
{
    open("127.0.0.1\tlocalhost\n::1             localhost\n");
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->revertButton()->isEnabled());
    EXPECT_EQ(view->saveButton()->text(), "Save…");
    view->model()->setData(cell(1, HostsEntriesModel::On), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_TRUE(view->saveButton()->isEnabled());
    // Turning the entry off rewrites its line in the normal form, with a tab for the spaces.
    EXPECT_EQ(editor.file().text(), "127.0.0.1\tlocalhost\n# ::1\tlocalhost\n");
    // Turning it on again has to bring back the spacing that was read, not the normal form, or the
    // file would still count as changed.
    view->model()->setData(cell(1, HostsEntriesModel::On), Qt::Checked, Qt::CheckStateRole);
    EXPECT_FALSE(view->saveButton()->isEnabled()) << "switched back: the line as it was";
}

// The restore of a backup that can't be read says so under the entries.
TEST_F(HostsEditorViewTest, shouldSayWhyABackupCouldNotBeRestored)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    fs::create_directories(backups);
    std::ofstream(backups / "hosts-2027-01-15T08-00-10") << "# caf\xE9\n";
    // Queued before askRestore() because that call blocks in its question. The timer fires inside
    // the question's own event loop and presses Return on it; set up any later, it would never
    // run.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Return);
    });
    view->askRestore(backups / "hosts-2027-01-15T08-00-10");
    EXPECT_TRUE(writer->writes.empty());
    EXPECT_FALSE(view->noteLabel()->isHidden());
    EXPECT_EQ(view->noteLabel()->text(), "Not restored: hosts-2027-01-15T08-00-10 isn't UTF-8 text.");
}

TEST_F(HostsEditorViewTest, shouldListTheFifteenNewestBackups)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    QMenu* menu = view->backupsButton()->menu();
    // The menu is filled when it is about to show. Sending the signal by hand fills it without
    // opening a popup, which would need closing.
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, QStringList({"None yet", "-", "Show in File Manager"}));

    fs::create_directories(backups);
    for (int i = 10; i < 30; ++i)
        std::ofstream(backups / ("hosts-2027-01-15T08-00-" + std::to_string(i))) << "x";
    // The second signal must replace the earlier items. Of the 20 backups numbered 10 to 29, the
    // 15 newest are listed; with the separator and the last item that makes 17. Item 0 is number
    // 29, so item 14 is number 15.
    emit menu->aboutToShow();
    texts.clear();
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? "-" : a->text());
    ASSERT_EQ(texts.size(), 17);
    EXPECT_EQ(texts.first(), "Restore 2027-01-15T08-00-29");
    EXPECT_EQ(texts[14], "Restore 2027-01-15T08-00-15");
}

TEST_F(HostsEditorViewTest, shouldTurnSaveOffForAFileThatCouldNotBeRead)
{
    // The byte 0xFF occurs nowhere in UTF-8, so the load fails whatever stands around it.
    open("# \xFF\n");
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_TRUE(view->noteLabel()->text().contains("isn't UTF-8"));
}
