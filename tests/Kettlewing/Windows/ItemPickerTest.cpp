// The open dialog of the panel's rename and locksmith rows: folders are chosen as files are.
#include "Kettlewing/Windows/ItemPicker.h"

#include "tests/support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Finds the file view in use. A QFileDialog holds a list and a tree view and shows one at a time,
// and its sidebar is an item view too, so both the object name and the visibility are tested.
// Gives null while neither is on screen.
QAbstractItemView* shownView(QFileDialog* dialog)
{
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        if ((view->objectName() == "listView" || view->objectName() == "treeView") && view->isVisible())
            return view;
    return nullptr;
}

// Selects the rows named `names` once the dialog lists them; false when they never showed.
bool select(QFileDialog* dialog, const QStringList& names)
{
    QAbstractItemView* view = nullptr;
    // The file system model fills in the background, so the rows are polled for up to five
    // seconds. The view is looked up anew on each try, and rows are counted under its root index
    // because the model spans more than this folder.
    const bool listed = QTest::qWaitFor(
        [&] {
            view = shownView(dialog);
            return view && view->model()->rowCount(view->rootIndex()) >= int(names.size());
        },
        5000);
    if (!listed) return false;
    view->selectionModel()->clearSelection();
    int found = 0;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        if (names.contains(index.data().toString())) {
            // Select adds to what is already selected, so several names build up. Rows takes in
            // all the columns of the tree view.
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            ++found;
        }
    }
    // The wait only proved that there are enough rows; this count proves that they were the named
    // ones.
    return found == names.size();
}

// One folder beside two files is enough for a mixed choice, a folder alone and files alone.
fs::path folderWithItems()
{
    const fs::path folder = TestEnvironment::freshFolder("pick");
    TestEnvironment::put((folder / "a.txt").string(), "a");
    TestEnvironment::put((folder / "b.txt").string(), "b");
    fs::create_directories(folder / "photos");
    return folder;
}
} // namespace

TEST(ItemPicker, takesFoldersAndFilesTogetherAndFilesAlone)
{
    const fs::path folder = folderWithItems();
    const QString root = QString::fromStdString(folder.string());
    ItemPickerDialog dialog(QStringLiteral("Choose the files or folders to rename."));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose the files or folders to rename."));
    dialog.setDirectory(root);
    // Shown without exec(), so the test keeps control and can select and accept by itself.
    dialog.show();
    ASSERT_TRUE(select(&dialog, {"photos", "a.txt"}));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    QStringList chosen = dialog.chosen();
    // The order of the chosen paths is not part of the check, so they are sorted: "a.txt" comes
    // before "photos".
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{root + "/a.txt", root + "/photos"}));

    // A folder alone is chosen, not opened.
    ItemPickerDialog one(QStringLiteral("Choose a file, folder, or drive."));
    one.setDirectory(root);
    one.show();
    ASSERT_TRUE(select(&one, {"photos"}));
    one.accept();
    EXPECT_EQ(one.result(), QDialog::Accepted);
    EXPECT_EQ(one.chosen(), QStringList{root + "/photos"});

    // Files alone go the dialog's own way.
    ItemPickerDialog files(QStringLiteral("Choose"));
    files.setDirectory(root);
    files.show();
    ASSERT_TRUE(select(&files, {"a.txt", "b.txt"}));
    files.accept();
    EXPECT_EQ(files.result(), QDialog::Accepted);
    chosen = files.chosen();
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{root + "/a.txt", root + "/b.txt"}));
}

TEST(ItemPicker, givesNothingWhenCancelled)
{
    // chooseFilesOrFolders() does not return until its dialog is finished, so the cancelling is
    // queued before the call and runs from the dialog's own event loop.
    QTimer::singleShot(0, [] {
        // The timer may fire before the dialog is up, hence the wait for a modal widget. If none
        // appears, nothing is rejected.
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000)) return;
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    EXPECT_TRUE(chooseFilesOrFolders(QStringLiteral("Choose")).isEmpty());
}
