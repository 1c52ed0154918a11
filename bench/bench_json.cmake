find_package(nlohmann_json REQUIRED)
target_link_libraries(bench_json PRIVATE jeskel nlohmann_json::nlohmann_json)
