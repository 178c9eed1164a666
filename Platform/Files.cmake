# Interfaces, Linux backends and fakes of the file services shared by the file tools.
target_sources(Platform PRIVATE
    AtomicFile.h Linux/AtomicFile.cpp
    FileOperations.h Trash.h FileEvents.h Files.cpp
    FileRenameDisk.h FileRenameDisk.cpp
    Fake/FaultyFileOperations.h Fake/FakeTrash.h Fake/FakeFileEvents.h
    Linux/LinuxFileOperations.h Linux/LinuxFileOperations.cpp
    Linux/FreedesktopTrash.h Linux/FreedesktopTrash.cpp
    Linux/InotifyFileEvents.h Linux/InotifyFileEvents.cpp
    Linux/InstallFiles.cpp
)
