target_link_libraries(bench_link_mgr PRIVATE linkora framlek nerrit kornel platwin pthread)
