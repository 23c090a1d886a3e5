# Fails unless the dynamic symbol table of LIBRARY defines exactly the
# functions in EXPECTED (a ;-list): the public API and nothing of ours else.
#   cmake -DNM=nm -DLIBRARY=libsolvic.so -DEXPECTED="a;b" -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(defined "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  list(APPEND defined ${name})
endforeach()
list(SORT defined)
set(expected ${EXPECTED})
list(SORT expected)

if(NOT defined STREQUAL expected)
  set(extra ${defined})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${defined})
  message(FATAL_ERROR "exports differ from the header\n  extra: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH defined count)
message(STATUS "${count} exports, exactly those of the header")
