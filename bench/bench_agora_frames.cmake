find_library(YUV_LIBRARY yuv REQUIRED)
target_link_libraries(bench_agora_frames PRIVATE mediora platwin agora_rtc_sdk ${YUV_LIBRARY})
