target_link_libraries(bench_dispatch PRIVATE linkora framlek nerrit kornel platwin pthread)
