find_package(Qt6 REQUIRED COMPONENTS Core Gui)
target_sources(bench_shape_recognizer PRIVATE
    ${CMAKE_SOURCE_DIR}/plugins/dovadavov/tests/support/stroke_shapes.cpp)
target_link_libraries(bench_shape_recognizer PRIVATE dovadavov_canvas)
