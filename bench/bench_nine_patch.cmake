find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
target_link_libraries(bench_nine_patch PRIVATE dovadavov_window dovadavov_theme Qt6::Gui)
