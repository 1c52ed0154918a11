find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_library(YUV_LIBRARY yuv REQUIRED)
target_link_libraries(bench_video_bar PRIVATE dovadavov_window dovadavov_theme Qt6::Widgets
    ${YUV_LIBRARY} pthread)
