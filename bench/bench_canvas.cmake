find_package(ZLIB REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
target_link_libraries(bench_canvas PRIVATE dovadavov_obj ZLIB::ZLIB Qt6::Gui)
