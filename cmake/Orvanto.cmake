# Shared build helpers for every library folder.
#
# orv_library(NAME [SOURCES_DIR dir] [PCH header...]): a shared library from
# every .cpp below the current folder, except tests/, fuzz/, *_fuzzer.cpp and
# sub-folders that have a CMakeLists.txt of their own (they build their own
# target). Hidden visibility, own definitions bound first (-Bsymbolic) so that
# two libraries exporting one name stay apart. PCH: headers precompiled once
# for the library and put in front of each of its sources; for a library
# whose sources nearly all include a heavy set, such as <QtWidgets/QtWidgets>.
# How long ctest waits for a test program's list of tests (seconds).
set(ORV_TEST_DISCOVERY_TIMEOUT 120)

function(orv_library name)
  cmake_parse_arguments(L "" "" "PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/|/fuzz/|_fuzzer\\.cpp$")
  file(GLOB_RECURSE own CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(f ${own})
    get_filename_component(d ${f} DIRECTORY)
    string(LENGTH "${d}/" n)
    foreach(s ${srcs})
      string(SUBSTRING "${s}" 0 ${n} head)
      if(head STREQUAL "${d}/")
        list(REMOVE_ITEM srcs ${s})
      endif()
    endforeach()
  endforeach()
  add_library(${name} SHARED ${srcs})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  # clang links the sanitizer runtimes into executables only, so libraries of
  # the fuzz build leave those symbols to the program that loads them.
  if(NOT ORV_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILD=1)
  if(L_PCH)
    target_precompile_headers(${name} PRIVATE ${L_PCH})
  endif()
endfunction()

# Test programs start once per test: under the sanitizers they are linked at
# a fixed address, which spares the loader relocating their instrumentation
# data in every process (the code stays position-independent).
function(orv_test_program target)
  if(ORV_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# orv_tests(LIBNAME LIBS... [PCH header...]): one GoogleTest executable
# LIBNAME_tests from tests/*.cpp (recursively, except tests/helpers/),
# labelled LIBNAME. Each tests/helpers/X.cpp becomes a helper program
# LIBNAME_X that tests can start. GoogleTest's headers come precompiled, built
# once for every test program that links no Qt (Qt has its users compile with
# -fPIC, which a header precompiled for programs' -fPIE cannot serve). PCH
# gives the program a precompiled header of its own, GoogleTest's and the
# headers given: for a Qt test program, or one whose sources share a heavy set.
function(orv_tests name)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "PCH" ${ARGN})
  set(libs ${T_UNPARSED_ARGUMENTS})
  file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER tsrcs EXCLUDE REGEX "/tests/helpers/")
  add_executable(${name}_tests ${tsrcs})
  target_link_libraries(${name}_tests PRIVATE ${libs} orvtest_main GTest::gmock)
  orv_test_program(${name}_tests)
  if(T_PCH)
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${T_PCH})
  else()
    # Decided once every folder has added its libraries to the program (the
    # name is put in now: a deferred call reads its variables when it runs).
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
                                             CALL orv_share_test_pch [[${name}_tests]])")
  endif()
  # Tests find the tree through orvtest::sourceDir() and binDir()
  # (testing/test_paths.h), so that their compile lines name no folder of one
  # checkout. A source that still names ORV_SOURCE_DIR or ORV_BIN_DIR gets
  # them, on that file alone, and is compiled again in every clone.
  foreach(s ${tsrcs})
    file(STRINGS ${s} old REGEX "ORV_(SOURCE|BIN)_DIR" LIMIT_COUNT 1)
    if(old)
      set_property(SOURCE ${s} APPEND PROPERTY COMPILE_DEFINITIONS
          ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    endif()
  endforeach()
  # The list is asked for when ctest starts; on a loaded machine a large
  # sanitized program takes longer than the module's 5 s to give it.
  gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT ${ORV_TEST_DISCOVERY_TIMEOUT}
      PROPERTIES LABELS ${name})
  # The test main points these at a scratch folder of the process, in place in
  # its first environment (testing/test_main.cpp): each test starts with them
  # present, so that the program need not run itself again to add them. Set
  # after discovery, on the whole list at once (a list cannot pass through
  # gtest_discover_tests' PROPERTIES).
  set(env QT_QPA_PLATFORM=offscreen)
  foreach(v HOME TMPDIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
            XDG_DOCUMENTS_DIR ORV_TEST_SCRATCH)
    list(APPEND env ${v}=)
  endforeach()
  set(envfile ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_env.cmake)
  file(WRITE ${envfile} "if(${name}_tests_TESTS)\n"
       "  set_tests_properties(\${${name}_tests_TESTS} PROPERTIES ENVIRONMENT \"${env}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${envfile})

  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/*.cpp)
  foreach(h ${helpers})
    get_filename_component(hn ${h} NAME_WE)
    add_executable(${name}_${hn} ${h})
    target_link_libraries(${name}_${hn} PRIVATE ${libs})
    orv_test_program(${name}_${hn})
    add_dependencies(${name}_tests ${name}_${hn})
  endforeach()
endfunction()

# The test program takes GoogleTest's shared precompiled header (orvtest_pch,
# testing/CMakeLists.txt) unless something it links brings in Qt.
function(orv_share_test_pch target)
  set(queue ${target})
  set(seen "")
  while(queue)
    list(POP_FRONT queue t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t MATCHES "^Qt[0-9]*::")
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    set(links "")
    if(NOT imported)
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links ilinks)
      if(l AND NOT l MATCHES "-NOTFOUND$")
        list(APPEND queue "${l}")
      endif()
    endforeach()
  endwhile()
  target_precompile_headers(${target} REUSE_FROM orvtest_pch)
endfunction()

# orv_fuzzer(NAME SOURCE file LIBS libs...): a fuzz target whose entry point is
# LLVMFuzzerTestOneInput in SOURCE, with its seed corpus in
# fuzz/corpus/NAME/ (and an optional libFuzzer dictionary fuzz/NAME.dict)
# beside the calling CMakeLists.txt. Normal builds make NAME_replay, which
# ctest runs over the corpus (label fuzz); builds with -DORV_FUZZ=ON and clang
# make the libFuzzer program NAME_fuzzer instead, list it in
# fuzz_targets.txt of the build folder for scripts/fuzz, and add it to the
# target `fuzzers`.
function(orv_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  get_filename_component(src ${F_SOURCE} ABSOLUTE)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  set(dict ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict)
  if(ORV_FUZZ)
    add_executable(${name}_fuzzer ${src})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS})
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${name}_fuzzer)
    if(NOT EXISTS ${dict})
      set(dict "")
    endif()
    get_property(listed GLOBAL PROPERTY ORV_FUZZ_TARGETS)
    if(NOT listed)
      cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orv_write_fuzz_targets)
    endif()
    set_property(GLOBAL APPEND_STRING PROPERTY ORV_FUZZ_TARGETS
        "${name}\t${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}_fuzzer\t${corpus}\t${dict}\n")
  elseif(ORV_BUILD_TESTS)
    add_executable(${name}_replay ${src})
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} orvtest_fuzz_replay)
    orv_test_program(${name}_replay)
    # The libraries read these folders while they load, before main: point
    # them at a scratch folder of the build, never the real home.
    set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
    foreach(d home tmp data config cache run)
      file(MAKE_DIRECTORY ${scratch}/${d})
    endforeach()
    file(CHMOD ${scratch}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz
        ENVIRONMENT "HOME=${scratch}/home;TMPDIR=${scratch}/tmp;XDG_DATA_HOME=${scratch}/data;XDG_CONFIG_HOME=${scratch}/config;XDG_CACHE_HOME=${scratch}/cache;XDG_RUNTIME_DIR=${scratch}/run")
  endif()
endfunction()

# One line per libFuzzer program: name, program, seed corpus, dictionary.
function(orv_write_fuzz_targets)
  get_property(listed GLOBAL PROPERTY ORV_FUZZ_TARGETS)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${listed}")
endfunction()

# orv_tsan_skip_outside_memory(TESTS_TARGET [TEST...]): under ThreadSanitizer
# the memory calls made inside uninstrumented libraries are left unchecked for
# the tests of TESTS_TARGET (as discovered) and the tests named. Qt's raster
# painter splits tall fills over its own pool threads inside libQt6Gui, handed
# over under locks the sanitizer cannot see; the system's own code is still
# judged, and its locks still count.
function(orv_tsan_skip_outside_memory target)
  set(opt "TSAN_OPTIONS=string_append: ignore_noninstrumented_modules=1")
  set(env ${CMAKE_CURRENT_BINARY_DIR}/${target}_tsan_env.cmake)
  file(WRITE ${env} "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION\n"
       "      \"${opt}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env})
  if(ARGN)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${opt}")
  endif()
endfunction()
