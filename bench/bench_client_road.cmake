# The release client folder and the loopback lesson service it runs against.
add_dependencies(bench_client_road client orvanto-sim)
target_link_libraries(bench_client_road PRIVATE kornel)
target_compile_definitions(bench_client_road PRIVATE
    ORV_CLIENT_DIR="${CMAKE_BINARY_DIR}/client"
    ORV_SIM="$<TARGET_FILE:orvanto-sim>")
