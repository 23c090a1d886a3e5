# Fails unless the DLL LIBRARY exports exactly the functions that HEADER
# declares, each by its plain name and none by ordinal only, at its fixed
# ordinal (the device functions 1 to 67 in the order of their names, the
# host-integration functions, prefixed solvic, from 68 in the order of the
# header), and imports nothing but the system's DLLs (SiUSBXp.dll in
# particular is loaded only on first need, so a caller without it still
# loads the library).
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DLIBRARY=solvic.dll
#         -DHEADER=include/solvic.h -P check_dll.cmake
cmake_minimum_required(VERSION 3.25)

# The system's DLLs: the kernel, the security calls (this user's identity and
# the access list of the pipe to a shared unit's owner) and the C runtime
# (msvcrt, or the universal C runtime with its API sets).
set(systemDlls "^(KERNEL32|ADVAPI32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")

# ---- what the header declares
file(READ ${HEADER} header)
set(declarationPattern "SOLVIC_API [A-Za-z_ ]+[ *]+([A-Za-z0-9_]+)\\(")
string(REGEX MATCHALL "${declarationPattern}" declarations "${header}")
set(expected "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "${declarationPattern}" "\\1" name "${declaration}")
  list(APPEND expected ${name})
endforeach()
# The ordinal each name must have.
set(deviceFunctions ${expected})
list(FILTER deviceFunctions EXCLUDE REGEX "^solvic")
list(SORT deviceFunctions)
set(hostFunctions ${expected})
list(FILTER hostFunctions INCLUDE REGEX "^solvic")
set(expectedOrdinals "")
set(ordinal 1)
foreach(name IN LISTS deviceFunctions hostFunctions)
  list(APPEND expectedOrdinals "${name}@${ordinal}")
  math(EXPR ordinal "${ordinal} + 1")
endforeach()
# Every use of the export macro outside its definitions is one of them, so a
# declaration of another shape cannot slip past this check.
string(REGEX REPLACE "#define SOLVIC_API[^\n]*" "" uses "${header}")
string(REGEX MATCHALL "SOLVIC_API" uses "${uses}")
list(LENGTH uses useCount)
list(LENGTH expected expectedCount)
if(NOT useCount EQUAL expectedCount OR expectedCount EQUAL 0)
  message(FATAL_ERROR "${HEADER}: ${useCount} uses of SOLVIC_API, ${expectedCount} read as "
                      "'SOLVIC_API type name('")
endif()

# ---- what the DLL holds
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*\n" lines "${dump}")

set(exported "")
set(exportedOrdinals "")
set(ordinalBase 1)
set(addressCount 0)
set(imports "")
set(section "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^Export Address Table --")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line STREQUAL "")
    set(section "")
  elseif(section STREQUAL "addresses" AND line MATCHES "^\\[ *[0-9]+\\] ")
    math(EXPR addressCount "${addressCount} + 1")
  elseif(section STREQUAL "names" AND line MATCHES "^\\[ *([0-9]+)\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_2}")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${ordinalBase}")
    list(APPEND exportedOrdinals "${CMAKE_MATCH_2}@${ordinal}")
  endif()
  if(line MATCHES "^Ordinal Base[ \t]+([0-9]+)$")
    set(ordinalBase ${CMAKE_MATCH_1})
  endif()
  if(line MATCHES "^DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(problems "")
list(SORT expected)
list(SORT exported)
if(NOT exported STREQUAL expected)
  set(extra ${exported})
  if(expected)
    list(REMOVE_ITEM extra ${expected})
  endif()
  set(missing ${expected})
  if(exported)
    list(REMOVE_ITEM missing ${exported})
  endif()
  string(APPEND problems "\n  exports differ from the header\n    extra: ${extra}\n"
                         "    missing: ${missing}")
endif()
list(SORT expectedOrdinals)
list(SORT exportedOrdinals)
if(exported STREQUAL expected AND NOT exportedOrdinals STREQUAL expectedOrdinals)
  set(moved ${exportedOrdinals})
  list(REMOVE_ITEM moved ${expectedOrdinals})
  string(APPEND problems "\n  exports at other ordinals than their fixed ones: ${moved}")
endif()
list(LENGTH exported exportedCount)
if(NOT addressCount EQUAL exportedCount)
  string(APPEND problems "\n  ${addressCount} exports, of which only ${exportedCount} have a name")
endif()
if(NOT imports)
  string(APPEND problems "\n  no import table found")
endif()
foreach(dll IN LISTS imports)
  if(NOT dll MATCHES "${systemDlls}")
    string(APPEND problems "\n  imports ${dll}, which is not a system DLL")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${LIBRARY}:${problems}")
endif()
list(JOIN imports ", " importList)
message(STATUS "${exportedCount} exports, exactly those of the header, by name, at their "
               "fixed ordinals; imports: ${importList}")
