# Plain HTTP requests (the update feed, feedback reports).
target_sources(Platform PRIVATE
    HttpClient.h HttpClient.cpp
    Fake/FakeHttpClient.h
    Linux/LazyHttpClient.h Linux/LazyHttpClient.cpp
    Linux/InstallHttp.cpp
)

# Qt Network and the libraries it maps (TLS, proxies, Kerberos) are a module beside the program,
# loaded at the first request.
add_library(KettlewingHttpEngine SHARED
    Linux/QtHttpClient.h Linux/QtHttpClient.cpp Linux/HttpEngineModule.cpp HttpClient.h)
target_include_directories(KettlewingHttpEngine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(KettlewingHttpEngine PUBLIC Qt6::Core PRIVATE Qt6::Network)
set_target_properties(KettlewingHttpEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(Platform KettlewingHttpEngine)
