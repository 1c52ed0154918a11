# cmake -DMODULE=<lib.so> -P check_exports.cmake: fails unless the module's
# dynamic symbol table defines createComInstance and nothing else. Entries of
# local binding (lower-case types other than the weak and unique ones) are
# not exports: the linker lists a localised copy of a symbol that a needed
# library also defines (typeinfo of the standard library's bases).
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found FALSE)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]* [abdgrst] ")
    continue()
  endif()
  string(REGEX REPLACE "^.* " "" sym "${line}")
  if(sym STREQUAL "createComInstance")
    set(found TRUE)
  else()
    message(FATAL_ERROR "${MODULE} exports ${sym}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "${MODULE} does not export createComInstance")
endif()
