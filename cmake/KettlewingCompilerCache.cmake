# ccache for every compile, set up from here rather than from the machine's configuration, so
# that a fresh clone in another folder hits what earlier builds on the machine left:
#   base_dir   the clone's root: paths under it are hashed relative to the build folder
#   hash_dir   off: the build folder itself is not hashed (no absolute path reaches the hash;
#              the build keeps absolute paths out of its compile definitions too)
#   sloppiness what precompiled headers need (their .gch is hashed instead of the headers' times)
# The size stays bounded: the machine's max_size when one is configured, otherwise
# KETTLEWING_CCACHE_SIZE. KETTLEWING_CCACHE=OFF builds without it.
option(KETTLEWING_CCACHE "Compile through ccache" ON)
set(KETTLEWING_CCACHE_SIZE "5G" CACHE STRING "ccache size bound when the machine sets none")

find_program(KW_CCACHE ccache)
find_program(KW_ENV env)
if(KETTLEWING_CCACHE AND KW_CCACHE AND KW_ENV AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(kw_ccache_env
    "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
    "CCACHE_NOHASHDIR=1"
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
  execute_process(COMMAND ${KW_CCACHE} --show-config OUTPUT_VARIABLE kw_ccache_config ERROR_QUIET)
  if(NOT kw_ccache_config MATCHES "\\(([^)]*)\\) max_size" OR CMAKE_MATCH_1 STREQUAL "default")
    list(APPEND kw_ccache_env "CCACHE_MAXSIZE=${KETTLEWING_CCACHE_SIZE}")
  endif()
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KW_ENV} ${kw_ccache_env} ${KW_CCACHE})
  set(KW_CCACHE_ON ON)
endif()

# An executable script written whole, so that a build running it meanwhile never sees half of it.
function(kw_write_script path text)
  file(WRITE ${path}.new "${text}")
  file(CHMOD ${path}.new PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  file(RENAME ${path}.new ${path})
endfunction()

# moc through a wrapper that leaves out the compiler's own include folders, and through a cache
# beside ccache's (scripts/moc-cache.py).
# moc reads every header a class header includes to learn its macros, the standard library's
# among them, which CMake hands it: three quarters of its time, and nothing in the library is
# ever part of what it writes (its output is the same without them). A missing include is no
# error to moc. The cache: the app's headers take most of a minute of moc in every fresh clone,
# and no compiler cache sees that step; used with ccache and Python only. Called once Qt is found.
function(kw_cache_moc)
  if(NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc OR moc MATCHES "/moc-wrapper$")
    return()
  endif()
  set(run "exec '${moc}' \"$@\"")
  # The system's Python first: a version manager's shim costs more than moc's own start.
  find_program(KW_PYTHON3 python3 HINTS /usr/bin)
  if(KW_CCACHE_ON AND KW_PYTHON3)
    execute_process(COMMAND ${KW_CCACHE} --get-config cache_dir OUTPUT_VARIABLE cache_dir
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(cache_dir)
      set(run "exec '${KW_PYTHON3}' '${PROJECT_SOURCE_DIR}/scripts/moc-cache.py' \
'${cache_dir}/kettlewing-moc' '${PROJECT_SOURCE_DIR}' '${moc}' \"$@\"")
    endif()
  endif()
  set(dropped "")
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(dropped)
      string(APPEND dropped "|")
    endif()
    string(APPEND dropped "'-I${dir}'")
  endforeach()
  if(dropped)
    set(filter "for a do\n  shift\n  case \"$a\" in\n  ${dropped}) ;;\n  *) set -- \"$@\" \"$a\" ;;\n  esac\ndone\n")
  else()
    set(filter "")
  endif()
  set(wrapper ${CMAKE_BINARY_DIR}/moc-wrapper)
  kw_write_script(${wrapper} "#!/bin/sh\n${filter}${run}\n")
  set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION ${wrapper})
endfunction()

# The tests' own code through another compiler (KETTLEWING_TEST_CXX_COMPILER), while the code under
# test keeps the build's. CI compiles the tests with clang: GoogleTest's macros and templates are
# most of a test's compile, and clang takes a quarter (in a whole build on two cores) to a half
# (alone) less time over them than GCC. Both compilers share the C++ library and its ABI, and the
# build's compiler links. Options only GCC knows (those its compiler id turns on) are left to clang
# to pass over. Called in the tests' folder: a target made there or below uses it.
set(KETTLEWING_TEST_CXX_COMPILER "" CACHE STRING "Compiler for the tests' own code (empty: the build's)")
macro(kw_test_compiler)
  if(KETTLEWING_TEST_CXX_COMPILER)
    find_program(KW_TEST_CXX ${KETTLEWING_TEST_CXX_COMPILER} NO_CACHE REQUIRED)
    set(kw_test_wrapper ${CMAKE_BINARY_DIR}/test-compiler)
    kw_write_script(${kw_test_wrapper} "#!/bin/sh
# Runs the launcher's command with the tests' compiler in place of the build's.
replaced=
for a do
  shift
  if [ -z \"$replaced\" ] && [ \"$a\" = '${CMAKE_CXX_COMPILER}' ]; then
    set -- \"$@\" '${KW_TEST_CXX}' -Wno-unknown-warning-option
    replaced=1
  else
    set -- \"$@\" \"$a\"
  fi
done
exec \"$@\"
")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${kw_test_wrapper} ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endmacro()
