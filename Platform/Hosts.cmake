# The hosts file: its reader and privileged writer, and the root helper the writer runs.
target_sources(Platform PRIVATE
    PrivilegedHostsWriter.h PrivilegedHostsWriter.cpp
    Fake/FakeHostsWriter.h
    Linux/PkexecHostsWriter.h Linux/PkexecHostsWriter.cpp
    Linux/InstallHosts.cpp
)

# The helper links nothing of ours but the hosts file model, so what runs as root stays small.
# The test build also takes --target <file>; it is never installed.
foreach(writer kettlewing-hosts-writer kettlewing-hosts-writer-test)
  add_executable(${writer} Linux/HostsWriter/HostsWriterMain.cpp
      ${PROJECT_SOURCE_DIR}/KettlewingKit/Hosts/HostsFile.h ${PROJECT_SOURCE_DIR}/KettlewingKit/Hosts/HostsFile.cpp)
  target_include_directories(${writer} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${writer} PRIVATE Qt6::Core)
  set_target_properties(${writer} PROPERTIES AUTOMOC OFF)
endforeach()
target_compile_definitions(kettlewing-hosts-writer-test PRIVATE KETTLEWING_HOSTS_WRITER_TEST)
add_dependencies(Platform kettlewing-hosts-writer)
