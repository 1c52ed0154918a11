# cmake -DMODULE=<lib.so> [-DEXPORTS=a,b,...] -P check_exports.cmake: fails
# unless the module's dynamic symbol table defines the exports
# (createComInstance unless given) and nothing else.
cmake_policy(SET CMP0057 NEW)
if(NOT DEFINED EXPORTS)
  set(EXPORTS createComInstance)
endif()
string(REPLACE "," ";" wanted "${EXPORTS}")
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" sym "${line}")
  # A local entry (lower-case type) binds nothing outside the module: the
  # sanitizer builds keep a few there when a linked library defines the
  # same vague-linkage type information.
  string(REGEX MATCH " [a-z] " local "${line}")
  if(local)
    continue()
  endif()
  if(sym IN_LIST wanted)
    list(APPEND found ${sym})
  else()
    message(FATAL_ERROR "${MODULE} exports ${sym}")
  endif()
endforeach()
foreach(sym ${wanted})
  if(NOT sym IN_LIST found)
    message(FATAL_ERROR "${MODULE} does not export ${sym}")
  endif()
endforeach()
