# orv_resources(TARGET TYPE type NAME name FILE path): embeds the file's bytes
# into TARGET at build time as a module resource (platform/win/resource.h).
# The target must link platwin.
set(ORV_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OrvResourceEmbed.cmake)

function(orv_resources target)
  cmake_parse_arguments(R "" "TYPE;NAME;FILE" "" ${ARGN})
  get_filename_component(src ${R_FILE} ABSOLUTE)
  string(MAKE_C_IDENTIFIER "${target}_${R_TYPE}_${R_NAME}" ident)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/res_${ident}.cpp)
  add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${src} -DOUT=${out} -DTYPE=${R_TYPE} -DNAME=${R_NAME}
              -DIDENT=${ident} -P ${ORV_RESOURCES_SCRIPT}
      DEPENDS ${src} ${ORV_RESOURCES_SCRIPT}
      VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
