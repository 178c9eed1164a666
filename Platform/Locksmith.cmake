# Interface, Linux backend and fake of the process table the file locksmith reads.
target_sources(Platform PRIVATE
    ProcessTable.h ProcessTable.cpp
    Fake/FakeProcessTable.h
    Linux/ProcfsProcessTable.h Linux/ProcfsProcessTable.cpp
    Linux/InstallLocksmith.cpp
)
