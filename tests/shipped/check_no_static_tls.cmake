# Fails when one of LIBRARIES (a ;-list) carries the STATIC_TLS flag in its
# dynamic section: such a library must find room for all its thread-locals in
# the small spare part of the static TLS block, so dlopen fails once other
# libraries have taken it.
#   cmake -DREADELF=readelf -DLIBRARIES="a.so;b.so" -P check_no_static_tls.cmake
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${library}")
  endif()
  if(dynamic MATCHES "STATIC_TLS")
    message(FATAL_ERROR "${library} needs static TLS (FLAGS STATIC_TLS): an initial-exec "
                        "thread-local in it stops dlopen wherever the spare room is taken")
  endif()
endforeach()
message(STATUS "no STATIC_TLS flag in ${LIBRARIES}")
