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
endif()
