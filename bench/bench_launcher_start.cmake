find_package(ZLIB REQUIRED)
target_link_libraries(bench_launcher_start PRIVATE studara_core ZLIB::ZLIB)
# The host frame library the spawned launcher enters: the tests' fake, which
# returns at once.
add_library(bench_hostrel SHARED ${CMAKE_SOURCE_DIR}/testing/fake_hostrel.cpp)
add_dependencies(bench_launcher_start bench_hostrel studara)
