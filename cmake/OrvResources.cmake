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

# orv_version(TARGET [COMPANY_NAME text] [FILE_DESCRIPTION text] ...): embeds a
# version block (platform/win/version.h) into TARGET as resource VERSION #1.
# Fields not given: CompanyName and ProductName "Orvanto", FileVersion and
# ProductVersion the project's version (1.0.0.0 without one), the others
# absent. Translation 040904b0 (US English, Unicode).
function(orv_version target)
  set(fields COMMENTS COMPANY_NAME FILE_DESCRIPTION FILE_VERSION INTERNAL_NAME LEGAL_COPYRIGHT
             LEGAL_TRADEMARKS ORIGINAL_FILENAME PRIVATE_BUILD PRODUCT_NAME PRODUCT_VERSION
             SPECIAL_BUILD)
  cmake_parse_arguments(V "" "${fields}" "" ${ARGN})
  set(version "${PROJECT_VERSION}")
  if(NOT version)
    set(version "1.0.0.0")
  endif()
  if(NOT DEFINED V_COMPANY_NAME)
    set(V_COMPANY_NAME "Orvanto")
  endif()
  if(NOT DEFINED V_PRODUCT_NAME)
    set(V_PRODUCT_NAME "Orvanto")
  endif()
  if(NOT DEFINED V_FILE_VERSION)
    set(V_FILE_VERSION "${version}")
  endif()
  if(NOT DEFINED V_PRODUCT_VERSION)
    set(V_PRODUCT_VERSION "${version}")
  endif()
  set(names Comments CompanyName FileDescription FileVersion InternalName LegalCopyright
            LegalTrademarks OriginalFilename PrivateBuild ProductName ProductVersion SpecialBuild)
  set(text "\\VarFileInfo\\Translation=040904b0\n")
  foreach(f n IN ZIP_LISTS fields names)
    if(DEFINED V_${f})
      string(APPEND text "\\StringFileInfo\\040904b0\\${n}=${V_${f}}\n")
    endif()
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.txt)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
  orv_resources(${target} TYPE VERSION NAME "#1" FILE ${file})
endfunction()
