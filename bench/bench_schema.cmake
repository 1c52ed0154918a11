target_link_libraries(bench_schema PRIVATE linkora PkgConfig::LZ4)
