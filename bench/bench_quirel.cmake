target_link_libraries(bench_quirel PRIVATE quirel kornel platwin)
