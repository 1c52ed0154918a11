target_link_libraries(bench_links PRIVATE framlek nerrit pthread)
