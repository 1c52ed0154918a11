# The loopback server comes from the test support, compiled in (the release
# build has no test libraries).
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(Boost 1.74 REQUIRED COMPONENTS system)
find_package(OpenSSL REQUIRED)
target_sources(bench_portavo PRIVATE ${CMAKE_SOURCE_DIR}/testing/fake_webapi.cpp
    ${CMAKE_SOURCE_DIR}/testing/loopback_tls.cpp ${CMAKE_SOURCE_DIR}/testing/frame_server.cpp)
target_compile_definitions(bench_portavo PRIVATE
    ORV_WEBAPI_DATA="${CMAKE_SOURCE_DIR}/webapi/tests/data")
target_link_libraries(bench_portavo PRIVATE portavo wbcommon kornel platwin Qt6::Core
    Boost::system OpenSSL::SSL OpenSSL::Crypto pthread)
