# Fails unless the dynamic symbol table of MODULE defines exactly the four
# entry points of an in-process server, or the names given in EXPECTED, besides
# what a sanitizer build's compiler adds of its own.
execute_process(COMMAND nm -D --defined-only "${MODULE}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # Not the module's own: the weak type_info objects (and their names) of function types,
    # which clang's function sanitizer emits for each function's type so that an indirect call
    # can be checked against it. Every definition of the module itself, a class's type_info
    # included, still counts.
    if(kind STREQUAL "V" AND name MATCHES "^_ZT[IS]F.*E$")
      continue()
    endif()
    list(APPEND found "${name}")
  endif()
endforeach()
list(SORT found)
# EXPECTED (names separated by commas) names another module's entry points.
if(DEFINED EXPECTED)
  string(REPLACE "," ";" expected "${EXPECTED}")
  list(SORT expected)
else()
  set(expected DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
endif()
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}; expected only: ${expected}")
endif()
message(STATUS "exports: ${found}")
