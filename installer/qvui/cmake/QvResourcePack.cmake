# qvui_resource_pack(TARGET FUNCTION fn PREFIX prefix FILES file...): compiles
# the files into TARGET as one embedded resource pack of the framework, named
# PREFIX followed by each file's name ("theme/gui/" + "shadow.png"), in the
# order given, and defines `void fn()`, which registers the pack through
# QvResourceMappingDLL::addResources. Files may be outputs of custom commands
# of the same folder.
# Read where the function is defined, so that other folders can call it.
set(QVUI_PACK_WRITER ${CMAKE_CURRENT_LIST_DIR}/QvResourcePackWrite.cmake CACHE INTERNAL "")

function(qvui_resource_pack target)
  cmake_parse_arguments(P "" "FUNCTION;PREFIX" "FILES" ${ARGN})
  set(rows "")
  foreach(f ${P_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(base ${f} NAME)
    string(APPEND rows "${P_PREFIX}${base}|${abs}\n")
  endforeach()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${P_FUNCTION}_pack.txt)
  file(WRITE ${list_file}.new "${rows}")
  file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${P_FUNCTION}_pack.cpp)
  add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -DOUT=${out} -DFUNCTION=${P_FUNCTION}
              -P ${QVUI_PACK_WRITER}
      DEPENDS ${P_FILES} ${list_file} ${QVUI_PACK_WRITER}
      COMMENT "Packing ${P_FUNCTION}"
      VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
