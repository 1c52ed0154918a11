target_link_libraries(bench_mp3 PRIVATE mediora plataudio platwin)
