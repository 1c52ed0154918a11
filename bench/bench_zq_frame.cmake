find_library(YUV_LIBRARY yuv REQUIRED)
target_link_libraries(bench_zq_frame PRIVATE mediora platwin ${YUV_LIBRARY})
add_dependencies(bench_zq_frame cumora)
