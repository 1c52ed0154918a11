find_package(nlohmann_json REQUIRED)
target_link_libraries(bench_wb_json PRIVATE wbcommon portavo nlohmann_json::nlohmann_json)
