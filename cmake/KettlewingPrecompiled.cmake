# Precompiled headers: Qt's and GoogleTest's headers cost most of each compile, so the libraries
# and the tests parse them once per target (the tests once per kind, through a host target they
# reuse the header of). GCC refuses a header made with a macro its user lacks, or without one
# that its headers test and the user has (-Winvalid-pch then fails the build): the tests' host
# has QtCore's definitions only, which every test has, and the GUI tests of the app all link
# Qt6::Test and reuse a header made with the app's definitions.
# KETTLEWING_PCH=OFF builds without them (for checking that every file includes what it uses).
option(KETTLEWING_PCH "Precompile the Qt and GoogleTest headers" ON)
option(KETTLEWING_TEST_PCH "Tests reuse a shared precompiled header" OFF)

set(KW_PCH_CORE <QByteArray> <QList> <QString> <QStringList> <QJsonArray> <QJsonDocument> <QJsonObject>
  <functional> <memory> <optional> <string> <vector>)
set(KW_PCH_PLATFORM ${KW_PCH_CORE} <QDir> <filesystem>)
set(KW_PCH_WIDGETS <QApplication> <QColor> <QHBoxLayout> <QLabel> <QPainter> <QPainterPath> <QPointer>
  <QPushButton> <QTimer> <QVBoxLayout> <QWidget>)
set(KW_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# Every Qt header defines the keywords signals and slots: a file that includes GLib's headers
# (which use those names) or names something `slots` compiles without the precompiled header.
function(kw_pch_skip_keyword_clashes target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    if(NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} clashes REGEX "#include <(glib|gio)|[^A-Za-z_]slots *\\(")
    if(clashes)
      # Nor in a unit with other files, whose Qt headers come first there.
      set_source_files_properties(${path} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                  SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Called once every target exists.
function(kw_precompile_headers)
  if(NOT KETTLEWING_PCH)
    return()
  endif()
  foreach(target KettlewingKit Platform KettlewingApp)
    if(TARGET ${target})
      set(headers ${KW_PCH_CORE})
      if(target STREQUAL "Platform")
        set(headers ${KW_PCH_PLATFORM})
      elseif(target STREQUAL "KettlewingApp")
        set(headers ${KW_PCH_PLATFORM} ${KW_PCH_WIDGETS})
      endif()
      target_precompile_headers(${target} PRIVATE ${headers})
      kw_pch_skip_keyword_clashes(${target})
    endif()
  endforeach()
endfunction()

# The hosts of the tests' precompiled headers; kw_add_gtest picks one per test.
function(kw_add_test_pch_hosts)
  if(NOT KETTLEWING_PCH OR NOT KETTLEWING_TEST_PCH)
    return()
  endif()
  set(source ${PROJECT_SOURCE_DIR}/tests/support/PrecompiledHost.cpp)
  add_library(KettlewingTestPch STATIC ${source})
  target_link_libraries(KettlewingTestPch PRIVATE Qt6::Core GTest::gtest GTest::gmock)
  target_precompile_headers(KettlewingTestPch PRIVATE ${KW_PCH_PLATFORM} ${KW_PCH_TEST})
  set_target_properties(KettlewingTestPch PROPERTIES AUTOMOC OFF)
  if(KETTLEWING_APP)
    add_library(KettlewingTestPchGui STATIC ${source})
    target_link_libraries(KettlewingTestPchGui PRIVATE KettlewingApp Qt6::Test GTest::gtest GTest::gmock)
    target_precompile_headers(KettlewingTestPchGui PRIVATE ${KW_PCH_PLATFORM} ${KW_PCH_WIDGETS} ${KW_PCH_TEST}
      <QTest>)
    set_target_properties(KettlewingTestPchGui PROPERTIES AUTOMOC OFF)
  endif()
endfunction()

function(kw_test_use_pch name gui_app)
  # Tests link libraries whose flags (GLib's _REENTRANT, QT_NO_KEYWORDS) the shared header was
  # not made with, and GCC then refuses it: tests compile without it until each kind has its own.
  if(NOT KETTLEWING_PCH OR NOT KETTLEWING_TEST_PCH)
    return()
  endif()
  kw_pch_skip_keyword_clashes(${name})
  if(gui_app)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    target_precompile_headers(${name} REUSE_FROM KettlewingTestPchGui)
  else()
    target_precompile_headers(${name} REUSE_FROM KettlewingTestPch)
  endif()
endfunction()
