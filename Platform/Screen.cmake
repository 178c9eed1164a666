# Interfaces, Linux backends and fakes of the Screen services.
target_sources(Platform PRIVATE
    Shot.h Shot.cpp
    ScreenGrab.h ScreenGrab.cpp
    TextRecognizer.h TextRecognizer.cpp
    Fake/FakeScreenGrab.h Fake/FakeTextRecognizer.h
    Linux/InstallScreen.cpp
)
