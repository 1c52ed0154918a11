find_package(ZLIB REQUIRED)
target_link_libraries(bench_wb_paint PRIVATE dovadavov_obj ZLIB::ZLIB)
