# The object-storage fixture is test support, which the release build leaves
# out: its sources are compiled into the benchmark.
find_package(Boost 1.74 REQUIRED COMPONENTS system)
find_package(OpenSSL REQUIRED)
target_sources(bench_oss_put PRIVATE ${CMAKE_SOURCE_DIR}/testing/oss_fixture.cpp
    ${CMAKE_SOURCE_DIR}/testing/loopback_tls.cpp ${CMAKE_SOURCE_DIR}/testing/frame_server.cpp)
target_link_libraries(bench_oss_put PRIVATE brenlo_core kornel platwin Boost::system
    OpenSSL::SSL OpenSSL::Crypto pthread)
