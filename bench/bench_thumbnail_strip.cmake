find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
target_link_libraries(bench_thumbnail_strip PRIVATE dovadavov_obj Qt6::Widgets)
