find_package(ZLIB REQUIRED)
target_link_libraries(bench_report PRIVATE kornel platwin ZLIB::ZLIB)
