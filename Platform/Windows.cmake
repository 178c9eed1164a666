# Interfaces, Linux backends and fakes of the window tools' services: pointer events.
target_sources(Platform PRIVATE
    PointerEvents.h PointerEvents.cpp
    Fake/FakePointerEvents.h
)
