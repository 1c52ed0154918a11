target_link_libraries(bench_datacenter PRIVATE kornel wexa platwin sqlite3)
