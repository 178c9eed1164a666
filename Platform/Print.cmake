# Interfaces, Linux backends and fakes of printing: CUPS, and PDF documents joined by qpdf.
pkg_check_modules(KW_PRINT_QPDF REQUIRED IMPORTED_TARGET libqpdf)
# Debian's libcups2-dev ships no pkg-config file.
find_library(KW_CUPS_LIBRARY cups REQUIRED)
find_path(KW_CUPS_INCLUDE cups/cups.h REQUIRED)
target_include_directories(Platform PRIVATE ${KW_CUPS_INCLUDE})
target_link_libraries(Platform PRIVATE PkgConfig::KW_PRINT_QPDF ${KW_CUPS_LIBRARY})
target_sources(Platform PRIVATE
    Printing.h Printing.cpp
    Fake/FakePrinting.h
    Linux/CupsPrinting.h Linux/CupsPrinting.cpp
    Linux/InstallPrint.cpp
)
