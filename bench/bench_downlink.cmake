find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_LZ4 REQUIRED IMPORTED_TARGET liblz4)
target_link_libraries(bench_downlink PRIVATE linkora framlek nerrit kornel platwin pthread PkgConfig::BENCH_LZ4)
