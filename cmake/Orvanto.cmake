# Shared build helpers for every library folder.
#
# orv_library(NAME [SOURCES_DIR dir]): a shared library from every .cpp below
# the current folder, except tests/, fuzz/ and *_fuzzer.cpp. Hidden visibility,
# own definitions bound first (-Bsymbolic) so that two libraries exporting one
# name stay apart.
function(orv_library name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/|/fuzz/|_fuzzer\\.cpp$")
  add_library(${name} SHARED ${srcs})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILD=1)
endfunction()

# orv_tests(LIBNAME LIBS...): one GoogleTest executable LIBNAME_tests from
# tests/*.cpp (recursively, except tests/helpers/), labelled LIBNAME. Each
# tests/helpers/X.cpp becomes a helper program LIBNAME_X that tests can start.
function(orv_tests name)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER tsrcs EXCLUDE REGEX "/tests/helpers/")
  add_executable(${name}_tests ${tsrcs})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} orvtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
      ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${name}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/*.cpp)
  foreach(h ${helpers})
    get_filename_component(hn ${h} NAME_WE)
    add_executable(${name}_${hn} ${h})
    target_link_libraries(${name}_${hn} PRIVATE ${ARGN})
    add_dependencies(${name}_tests ${name}_${hn})
  endforeach()
endfunction()
