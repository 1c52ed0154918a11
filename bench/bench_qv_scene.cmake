target_link_libraries(bench_qv_scene PRIVATE qvui)
target_sources(bench_qv_scene PRIVATE ${CMAKE_SOURCE_DIR}/installer/qvui/tests/gallery/gallery.cpp)
