#pragma once

#include "Platform/FileNameSearch.h"

// Names from plocate's index (locate's when plocate is missing), streamed; with neither, a
// bounded walk of the home folder. Keeps what lies in the home folder and on mounted media.
class LocateFileSearch : public FileNameSearch {
public:
    // `database` reads that index instead of the system's; `folders` replaces the home folder
    // and media folders the paths must lie in; `programs` replaces the tools tried, in order
    // (empty: plocate, then locate).
    explicit LocateFileSearch(QString database = {}, QStringList folders = {}, QStringList programs = {});

    Result search(const QString& query, int cap, double seconds, const std::atomic<bool>& cancel) override;

    // The folders kept by default: the home folder and where removable media are mounted.
    static QStringList standardFolders();

private:
    Result walk(const QString& query, int cap, double seconds, const std::atomic<bool>& cancel) const;

    QString m_database;
    QStringList m_folders;
    QStringList m_programs;
};
