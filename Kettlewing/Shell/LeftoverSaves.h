#pragma once

// Removes the temporary files that saves cut short by a kill or a crash left beside the app's
// files (AtomicFile's, by their exact names): the preferences and the autostart entry, the file
// journal and the clipboard history, Glenrow's records, waiting reports, hosts backups, the
// tapes' files and Dolphin's service menus. Called once the instance lock is this process's, so
// no other instance of the app is saving; a save of this one holds its file and is passed by.
void removeLeftoverSaves();
