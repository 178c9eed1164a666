# Interfaces, Linux backends and fakes of the picture readers.
find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)
target_sources(Platform PRIVATE
    ImageDecoder.h ImageDecoder.cpp
    Fake/FakeImageDecoder.h
    Linux/QtImageDecoder.h Linux/QtImageDecoder.cpp Linux/SvgEngine.h
    Linux/InstallImages.cpp
)
target_link_libraries(Platform PRIVATE Qt6::Svg)
