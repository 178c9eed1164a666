include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/KettlewingPrecompiled.cmake)

# kw_add_gtest(<name> SOURCES <files...> LIBS <targets...> [GUI] [LABELS <labels...>] [ENV <VAR=value...>]
#              [LOCKS <names...>] [VARIANTS <suffix:VAR=value[|VAR=value]...>] [LAYOUT <gtest filter>]
#              [BATCHES <batch:gtest filter>...])
# One test executable: one CTest entry, or one per test case when it starts an X server. The test main
# isolates HOME and the XDG folders and lays text out in DejaVu Sans (TestEnvironment::chooseFonts);
# GUI tests get a QApplication on the offscreen platform. No test reaches a session bus unless it
# starts its own.
#
# LAYOUT names the cases whose outcome depends on how text is laid out: they run a second time with
# KETTLEWING_TEST_SECOND_FONTS as the desktop's sans and monospace fonts (Noto, as GNOME and KDE
# bring it), as entries named <first word of its sans>.<name> (or .<case>), so that what they state
# holds for a font other than DejaVu. Only those cases: the second run is time on every CI run.
#
# A test that starts an X server (through KettlewingTestX, tests/support/XSession.h) carries the
# label x11 (a backend against Xvfb) or e2e (the app on a private desktop): only those tests
# repeat after a failure in scripts/test.sh, since only there can a loaded machine miss a
# deadline. They are left out of builds without X11 tests (the sanitizer build). Such an executable
# may run its cases again with more variables for each VARIANTS entry ("<suffix>:VAR=value", more
# assignments after "|"), named with ".<suffix>" (a desktop at another screen scale, under another
# window manager, in another font).
#
# BATCHES (tests on an X server) runs the cases each filter takes as one entry, <name>.<batch>
# (.<suffix> for a variant), in one process on one desktop: for cases much shorter than the start
# of their server and app. A repeat then runs the whole batch; its output names each case.
function(kw_add_gtest name)
  cmake_parse_arguments(T "GUI" "LAYOUT" "SOURCES;LIBS;LABELS;ENV;LOCKS;VARIANTS;BATCHES" ${ARGN})
  # Tests of the app or its widgets exist only in builds with the app (not the sanitizer build).
  if(NOT KETTLEWING_APP AND (T_GUI OR "KettlewingApp" IN_LIST T_LIBS))
    return()
  endif()
  set(starts_x OFF)
  if("x11" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
    set(starts_x ON)
  endif()
  if(NOT starts_x AND ("KettlewingTestX" IN_LIST T_LIBS OR "KettlewingTestDesktop" IN_LIST T_LIBS))
    message(FATAL_ERROR "${name} starts an X server: give it LABELS x11 (or e2e)")
  endif()
  if(starts_x AND NOT KETTLEWING_X11_TESTS)
    return()
  endif()
  # Kit and platform tests without an X server also run in the sanitizer build; a run that
  # makes both builds compiles and runs them once, there.
  if(NOT KETTLEWING_HEADLESS_TESTS AND NOT KETTLEWING_SANITIZE AND NOT KW_APP_ONLY_TESTS AND NOT starts_x
     AND NOT T_GUI AND NOT "KettlewingApp" IN_LIST T_LIBS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  # Most test executables declare no QObject: those skip moc's scan and its extra unit.
  set(needs_moc OFF)
  foreach(source IN LISTS T_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    if(EXISTS ${path})
      file(STRINGS ${path} qobjects REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"")
      if(qobjects)
        set(needs_moc ON)
        break()
      endif()
    endif()
  endforeach()
  if(NOT needs_moc)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  if(KETTLEWING_UNITY)
    # GoogleTest's and Qt's headers are most of a test file's compile: one unit per executable
    # parses them once. Fixtures in anonymous namespaces then share a unit with tests outside
    # them, which GCC warns of though nothing is wrong; and across a whole unit at -O1 (CI) GCC
    # sees std::optional's payload as maybe uninitialised where it is not.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    target_compile_options(${name} PRIVATE
      $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage -Wno-maybe-uninitialized>)
  endif()
  if(T_GUI)
    set(main KettlewingTestMainGui)
  else()
    set(main KettlewingTestMain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${main} GTest::gtest GTest::gmock)
  if(T_GUI AND "KettlewingApp" IN_LIST T_LIBS)
    kw_test_use_pch(${name} ON)
  else()
    kw_test_use_pch(${name} OFF)
  endif()
  set(env
    "QT_QPA_PLATFORM=offscreen"
    "DBUS_SESSION_BUS_ADDRESS=disabled:"
    "KETTLEWING_TEST=1"
    ${T_ENV})
  if(KETTLEWING_SANITIZE)
    # Sanitizer builds run each binary as one test ("asan.<name>"): a sanitized process is slow
    # to start and stop, so one per case would cost more than the cases. scripts/test.sh runs
    # them beside the normal build's tests in one CTest run.
    list(APPEND env
      "ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
    add_test(NAME asan.${name} COMMAND ${name})
    set_tests_properties(asan.${name} PROPERTIES
      ENVIRONMENT "${env}" TIMEOUT 900 COST 500 LABELS "sanitize;${T_LABELS}")
    return()
  endif()
  if(T_LAYOUT)
    list(GET KETTLEWING_TEST_SECOND_FONTS 0 second_sans)
    list(GET KETTLEWING_TEST_SECOND_FONTS 1 second_mono)
    string(REGEX REPLACE " .*" "" second_tag "${second_sans}")
    string(TOLOWER "${second_tag}" second_tag)
    set(second_env ${env} "KETTLEWING_TEST_SANS=${second_sans}" "KETTLEWING_TEST_MONO=${second_mono}")
  endif()
  if(NOT starts_x)
    # Without an X server a case takes a few milliseconds, and starting its process (Qt, the
    # app's libraries) takes ten times that: each such executable runs whole, as one test. Its
    # output names every failed or skipped case; nothing here is repeated after a failure.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${env}" TIMEOUT 600 COST 50 LABELS "whole;${T_LABELS}")
    if(T_LAYOUT)
      add_test(NAME ${second_tag}.${name} COMMAND ${name} --gtest_filter=${T_LAYOUT})
      set_tests_properties(${second_tag}.${name} PROPERTIES
        ENVIRONMENT "${second_env}" TIMEOUT 600 COST 50 LABELS "whole;layout;${T_LABELS}")
    endif()
    return()
  endif()
  if(T_BATCHES AND T_LAYOUT)
    message(FATAL_ERROR "${name}: BATCHES takes its fonts as VARIANTS, not LAYOUT")
  endif()
  # Tests on an X server run one case per process, so that a repeat after a failure (see
  # scripts/test.sh) runs only the case that failed; or one batch of cases per process.
  foreach(variant "" ${T_VARIANTS})
    set(list_var ${name}_TESTS)
    set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
    set(run_env ${env})
    set(variant_args)
    if(variant)
      string(REGEX REPLACE ":.*" "" suffix "${variant}")
      string(REGEX REPLACE "^[^:]*:" "" assignment "${variant}")
      string(REPLACE "|" ";" assignment "${assignment}")
      set(list_var ${name}_${suffix}_TESTS)
      set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_${suffix}_props.cmake)
      list(APPEND run_env ${assignment})
      set(variant_args TEST_SUFFIX ".${suffix}" TEST_LIST ${list_var})
    endif()
    if(T_BATCHES)
      foreach(batch IN LISTS T_BATCHES)
        string(FIND "${batch}" ":" colon)
        string(SUBSTRING "${batch}" 0 ${colon} batch_name)
        math(EXPR colon "${colon} + 1")
        string(SUBSTRING "${batch}" ${colon} -1 batch_filter)
        set(test_name ${name}.${batch_name})
        if(variant)
          string(APPEND test_name ".${suffix}")
        endif()
        add_test(NAME ${test_name} COMMAND ${name} --gtest_filter=${batch_filter})
        # As the discovered cases below: the lock and the two processors of a private desktop.
        set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${run_env}" LABELS "${T_LABELS}"
          TIMEOUT 300)
        if(T_LOCKS)
          set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
        endif()
        if("e2e" IN_LIST T_LABELS)
          set_tests_properties(${test_name} PROPERTIES PROCESSORS 2)
        endif()
      endforeach()
      continue()
    endif()
    gtest_discover_tests(${name} ${variant_args} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    # The environment and labels are set after discovery, on the discovered tests: a list given
    # through gtest_discover_tests' PROPERTIES arrives cut to its first entry.
    set(props "ENVIRONMENT [==[${run_env}]==]")
    if(T_LABELS)
      string(APPEND props " LABELS [==[${T_LABELS}]==]")
    endif()
    if(T_LOCKS)
      # Tests that hold the same lock never run at once. "xterm": two xterms starting at once take
      # seconds each instead of a tenth of one, and missed the tests' deadlines.
      string(APPEND props " RESOURCE_LOCK [==[${T_LOCKS}]==]")
    endif()
    if("e2e" IN_LIST T_LABELS)
      # A private desktop keeps two processes busy at once (the app and Xvfb, with openbox and
      # the test's own clients beside them): counted as two, no more end-to-end tests run at
      # once than the cores can serve before their deadlines.
      string(APPEND props " PROCESSORS 2")
    endif()
    file(WRITE ${props_file}
      "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES ${props})\nendif()\n")
    if(T_LAYOUT AND NOT variant)
      gtest_discover_tests(${name} TEST_FILTER ${T_LAYOUT} TEST_PREFIX ${second_tag}. TEST_LIST ${name}_LAYOUT_TESTS
        DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
      string(REPLACE "ENVIRONMENT [==[${env}]==]" "ENVIRONMENT [==[${second_env}]==]" second_props "${props}")
      string(REPLACE " LABELS [==[${T_LABELS}]==]" " LABELS [==[${T_LABELS};layout]==]" second_props
        "${second_props}")
      file(APPEND ${props_file}
        "if(${name}_LAYOUT_TESTS)\n  set_tests_properties(\${${name}_LAYOUT_TESTS} PROPERTIES ${second_props})\nendif()\n")
    endif()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
  endforeach()
endfunction()
