#pragma once

#include "KettlewingKit/Rename/RenameItem.h"
#include "KettlewingKit/Rename/RenameOptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RenameDisk;

// The batch-rename engine: the new names of a preview, and the moves that perform a batch,
// all or nothing, through hidden temporary names, with one undo.
namespace Renamer {

// --- New names -----------------------------------------------------------------------------

// Is something at this full path? Is this folder's file system blind to case?
using Exists = std::function<bool(const std::string& path)>;
using FoldsCase = std::function<bool(const std::string& folder)>;

struct Preview {
    std::vector<RenameRow> rows;      // one per item, in the order of the items
    std::optional<RenameError> error; // a pattern that doesn't compile or runs too long; no rows
};

// The rows of a batch. A row to rename is checked against the fixed rules, the other new names
// of the batch and the disk (asked at most once per row, last). Names are compared exactly,
// or without case where the folder's file system folds case. From `parallelDiskChecks` rows
// asked on, `existing` is called from a few threads at once.
// From `listedDiskChecks` rows asked in one folder (that doesn't fold case), `takenIn` is asked
// for them all at once first; the rows it can't answer go to `existing`.
using TakenIn = std::function<std::optional<std::vector<char>>(const std::string& folder,
                                                               const std::vector<std::string_view>& names)>;
// `previous`, the rows of the last preview of these items, are reused: their copies of the items
// need not be made again at every keystroke.
Preview preview(const std::vector<RenameItem>& items, const RenameOptions& options, const Exists& existing,
                const FoldsCase& foldsCase = {}, const TakenIn& takenIn = {},
                std::vector<RenameRow> previous = {});
// The same, asking `disk`.
Preview preview(const std::vector<RenameItem>& items, const RenameOptions& options, RenameDisk& disk,
                std::vector<RenameRow> previous = {});

constexpr size_t parallelDiskChecks = 512;
constexpr size_t listedDiskChecks = 64;

// The name without its extension and the extension without its dot. Folders have none; a
// leading dot doesn't start one ('.bashrc').
struct Parts {
    QString base;
    QString ext;
};
Parts split(const RenameItem& item);

// The new name of one item for the counter value given, as bytes. Compiles the pattern
// itself: for single names (the preview compiles it once for all).
std::string newName(const RenameItem& item, const RenameOptions& options, qint64 counter);

// The replacement text with its placeholders filled in. With `escape`, values (and literal
// text unless `regexTemplate`) are quoted for a regular-expression template.
QString expand(const QString& replacement, const RenameItem& item, qint64 counter, bool escape,
               bool regexTemplate);
// The value of one placeholder token ("n:3", "name", "date:yyyyMMdd"); nothing when unknown.
std::optional<QString> value(const QString& token, const RenameItem& item, qint64 counter);
QString applyCase(const QString& text, RenameOptions::TextCase textCase);
// Why a name can't be used, or nothing. `wasHidden`: the current name starts with a dot.
std::optional<QString> invalid(const std::string& name, bool wasHidden);

// The items sorted by name as file managers list them (case second, digits by value), stably.
std::vector<RenameItem> inNameOrder(std::vector<RenameItem> items);

// Widest counter padding; a wider one gives a name too long to use.
constexpr int maxCounterWidth = 255;

// --- Moves ---------------------------------------------------------------------------------

struct Outcome {
    std::vector<RenameMove> moves;    // what was done, in row order
    std::optional<RenameError> error; // set when nothing was renamed
};

// Performs the rows to rename, all or none, and returns their moves with each file's identity.
Outcome apply(const std::vector<RenameRow>& rows, RenameDisk& disk);
// Puts a batch back, all or none. Refuses when a file isn't where the batch left it, or is
// another file than the one the batch moved.
Outcome undo(const std::vector<RenameMove>& moves, RenameDisk& disk);
// The two-phase move with roll-back that both use. The batch is written to the journal
// before the first move and removed once every item is settled, so that `recover` can finish
// or undo a batch a crash cut short.
// `isUndo` is kept in the journal, so that a start after a crash knows what finished.
std::optional<RenameError> perform(const std::vector<RenameMove>& moves, RenameDisk& disk,
                                   bool isUndo = false);

// What the next start found of batches cut short.
struct Recovery {
    // Batches whose every item had its new name: they stand, and may be undone as usual.
    std::vector<std::vector<RenameMove>> finished;
    // Undos whose every item was back at its old name: the batches they undid are undone.
    std::vector<std::vector<RenameMove>> finishedUndos;
    // Items put back at their old paths.
    std::vector<RenameMove> putBack;
    // Items that couldn't reach their old path: `from` is where they were, `to` where they are.
    std::vector<RenameMove> elsewhere;
    // Items of a record that didn't read whole which all stood at their new names: they keep
    // them, and aren't offered for undo, since the record doesn't name the whole batch.
    std::vector<RenameMove> keptNew;
    // A record that didn't read whole: what could be read of it was settled as above, and the
    // record was kept aside (`keptAs`, empty when it couldn't be moved), never deleted.
    struct Damaged {
        QString token;
        QString keptAs;
        // The folders it names that still hold items under its hidden names, and how many.
        std::vector<std::pair<std::string, size_t>> hidden;
        // No folder to look in for hidden items: the record named none, nor was any known.
        bool nothingRead = false;
        // Why the record couldn't be read at all (a link, a FIFO, denied, too large); empty for
        // one that read but is damaged. `hidden` then also counts the folders `recover` was
        // told of.
        QString unread;
        // Where the record was found.
        QString path;
    };
    std::vector<Damaged> damaged;
    bool isEmpty() const
    {
        return finished.empty() && finishedUndos.empty() && putBack.empty() && elsewhere.empty() &&
               keptNew.empty() && damaged.empty();
    }
    // What happened in a few lines, with counts and folders; empty when there is nothing to say.
    QString summary() const;
    // Every path touched, one a line.
    QString details() const;
    // Both.
    QString message() const;
};
// `knownFolders`: where else to look for hidden items of a record that can't be read, which
// names none itself (the folders of the last rename).
Recovery recover(RenameDisk& disk, const std::vector<std::string>& knownFolders = {});

// ".kwrename-<token>-<index>" in the folder of `from`.
std::string temporaryPath(const std::string& from, const QString& token, size_t index);

} // namespace Renamer
