# The local-network address the Stage guests' server listens on.
target_sources(Platform PRIVATE
    LocalAddress.h LocalAddress.cpp
    Fake/FakeLocalAddress.h
    Linux/InterfaceAddress.h Linux/InterfaceAddress.cpp
    Linux/InstallGuests.cpp
)
