# Interfaces, Linux backends and fakes of printing and PDF documents: CUPS, PDF documents
# joined by qpdf, PDF pages drawn by poppler, Qt's print dialog.
target_sources(Platform PRIVATE
    Printing.h Printing.cpp
    PrintDialog.h PrintDialog.cpp
    Fake/FakePrinting.h Fake/FakePrintDialog.h
    Linux/LazyDocuments.h Linux/LazyDocuments.cpp
    Linux/EngineModule.h Linux/EngineModule.cpp
    Linux/InstallPrint.cpp
)

# CUPS, qpdf and poppler pull in some thirty libraries (TLS, Kerberos, Avahi, NSS, image
# codecs): they form a module beside the program, loaded at the first print, join or PDF page.
pkg_check_modules(KW_PRINT_QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(KW_IMAGES_POPPLER REQUIRED IMPORTED_TARGET poppler-qt6)
# Debian's libcups2-dev ships no pkg-config file.
find_library(KW_CUPS_LIBRARY cups REQUIRED)
find_path(KW_CUPS_INCLUDE cups/cups.h REQUIRED)
add_library(KettlewingDocumentEngine SHARED
    Linux/CupsPrinting.h Linux/CupsPrinting.cpp
    Linux/PopplerPdfPages.h Linux/PopplerPdfPages.cpp
    Linux/DocumentEngineModule.cpp
    Printing.h)
target_include_directories(KettlewingDocumentEngine PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${KW_CUPS_INCLUDE})
target_link_libraries(KettlewingDocumentEngine PUBLIC Qt6::Core Qt6::Gui
    PRIVATE PkgConfig::KW_PRINT_QPDF PkgConfig::KW_IMAGES_POPPLER ${KW_CUPS_LIBRARY})
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # qpdf's JSON header keeps a vector of its class inside the class; clang 14 with C++20's
  # constexpr vector rejects that, so that one file is C++17 under clang.
  set_source_files_properties(Linux/CupsPrinting.cpp PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON COMPILE_OPTIONS -std=c++17)
endif()
set_target_properties(KettlewingDocumentEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The program loads it by name at run time.
add_dependencies(Platform KettlewingDocumentEngine)
# Qt's print dialog and printer list come with Qt's print support (and Widgets), some 0.3 MiB
# the program would map at every start for a dialog few starts show: they are in the module
# too. Builds without the app (sanitizer, fuzzing) leave them out, and the dialog answers as
# unavailable.
if(KETTLEWING_APP)
  target_sources(KettlewingDocumentEngine PRIVATE Linux/QtPrintDialog.h Linux/QtPrintDialog.cpp PrintDialog.h)
  target_link_libraries(KettlewingDocumentEngine PRIVATE Qt6::PrintSupport Qt6::Widgets)
endif()
