find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_web PRIVATE kornel platwin CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)
