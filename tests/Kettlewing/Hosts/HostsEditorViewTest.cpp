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
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const QString localhostWarning = "127.0.0.1 localhost is missing or turned off; many apps expect it.";
const QString localhost6Warning = "::1 localhost is missing or turned off.";

class HostsEditorViewTest : public ::testing::Test {
protected:
    void open(const QByteArray& bytes)
    {
        writer->bytes = bytes;
        editor.load();
        view = std::make_unique<HostsEditorView>(editor, [] {});
    }

    QModelIndex cell(int row, int column) const { return view->model()->index(row, column); }

    QTemporaryDir dir;
    std::shared_ptr<FakeHostsWriter> writer = std::make_shared<FakeHostsWriter>();
    fs::path backups = fs::path(dir.path().toStdString()) / "Hosts Backups";
    HostsEditor editor{writer, std::make_shared<FakeClock>(), backups};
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
    EXPECT_EQ(editor.file().text(), "# Host Database\n\n# end\n127.0.0.1\texample.test\n");
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_TRUE(view->revertButton()->isEnabled());
}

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
    field->end(false);
    QTest::keyClicks(field, QStringLiteral(" files  backup"));
    EXPECT_EQ(field->text(), QStringLiteral("nas files  backup"));
    EXPECT_EQ(editor.file().entries()[2].names, QStringList({"nas", "files", "backup"}));
}

TEST_F(HostsEditorViewTest, shouldRemoveOnlyTheRowsLine)
{
    open("# a\n10.0.0.1 one\n# b\n10.0.0.2 two\n# c\n");
    view->model()->removeEntry(0);
    EXPECT_EQ(editor.file().text(), "# a\n# b\n10.0.0.2\ttwo\n# c\n");
    EXPECT_EQ(view->model()->rowCount(), 1);
}

TEST_F(HostsEditorViewTest, shouldShowProblemsAsTypedAndBlockTheSave)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1\tnas\n");
    auto* model = view->model();
    ASSERT_EQ(model->rowCount(), 3);
    model->setData(cell(2, HostsEntriesModel::Address), " 1.2.3\t", Qt::EditRole);
    EXPECT_EQ(view->shownProblems(), QStringList({"1.2.3 isn't an IP address."}));
    EXPECT_FALSE(view->saveButton()->isEnabled());

    model->setData(cell(2, HostsEntriesModel::Address), "10.0.0.1", Qt::EditRole);
    model->setData(cell(2, HostsEntriesModel::Names), "", Qt::EditRole);
    EXPECT_EQ(view->shownProblems(), QStringList({"10.0.0.1 has no host name."}));

    model->setData(cell(2, HostsEntriesModel::Names), "a b  c", Qt::EditRole);
    EXPECT_EQ(editor.file().entries()[2].names, QStringList({"a", "b", "c"}));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    model->setData(cell(2, HostsEntriesModel::Names), "a,b", Qt::EditRole);
    EXPECT_EQ(view->shownProblems(), QStringList({"a,b isn't a valid host name."}));

    model->setData(cell(2, HostsEntriesModel::Names), "nas", Qt::EditRole);
    model->setData(cell(2, HostsEntriesModel::Note), "office", Qt::EditRole);
    model->setData(cell(2, HostsEntriesModel::On), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(editor.file().text(), "127.0.0.1\tlocalhost\n::1\tlocalhost\n# 10.0.0.1\tnas # office\n");
    model->setData(cell(2, HostsEntriesModel::Note), "", Qt::EditRole);
    EXPECT_EQ(editor.file().entries()[2].comment, std::nullopt);
}

TEST_F(HostsEditorViewTest, shouldDrawEveryRemoveButtonWithOneIconInTheTextColour)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1\tnas\n");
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
    const QImage drawn = icon(1).pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
    QApplication::setPalette(before);
    bool redSeen = false;
    for (int y = 0; y < drawn.height() && !redSeen; ++y)
        for (int x = 0; x < drawn.width() && !redSeen; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            redSeen = c.alpha() > 128 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_TRUE(redSeen);
}

TEST_F(HostsEditorViewTest, shouldReparseTypedTextAndShowOnlyEntriesBackInTheList)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    view->setTextMode(true);
    EXPECT_EQ(view->textEdit()->toPlainText(), "127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    view->textEdit()->setPlainText(
        "127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1 bad!name\n10.0.0.2 good\n");
    // A line in force that is no mapping is a problem, as the hosts helper would refuse it.
    EXPECT_EQ(view->shownProblems(), QStringList({"bad!name isn't a valid host name."}));
    EXPECT_EQ(editor.file().text(),
              "127.0.0.1\tlocalhost\n::1\tlocalhost\n10.0.0.1 bad!name\n10.0.0.2\tgood\n");
    EXPECT_FALSE(view->saveButton()->isEnabled());
    view->setTextMode(false);
    EXPECT_EQ(view->model()->rowCount(), 3);
    view->setTextMode(true);
    view->textEdit()->setPlainText(
        "127.0.0.1\tlocalhost\n::1\tlocalhost\n# 10.0.0.1 bad!name\n\n10.0.0.2 good\n");
    EXPECT_TRUE(view->shownProblems().isEmpty());
    EXPECT_TRUE(view->saveButton()->isEnabled());
}

TEST_F(HostsEditorViewTest, shouldOfferSaveRightAfterLoadingAFileNotInNormalForm)
{
    open("127.0.0.1\tlocalhost\n::1             localhost\n");
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_TRUE(view->revertButton()->isEnabled());
    EXPECT_EQ(view->saveButton()->text(), "Save…");
}

TEST_F(HostsEditorViewTest, shouldListTheFifteenNewestBackups)
{
    open("127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    QMenu* menu = view->backupsButton()->menu();
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, QStringList({"None yet", "-", "Show in File Manager"}));

    fs::create_directories(backups);
    for (int i = 10; i < 30; ++i)
        std::ofstream(backups / ("hosts-2027-01-15T08-00-" + std::to_string(i))) << "x";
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
    open("# \xFF\n");
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_TRUE(view->noteLabel()->text().contains("isn't UTF-8"));
}
