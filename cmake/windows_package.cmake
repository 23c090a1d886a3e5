# The Windows zip: `cpack -G ZIP` in a build directory of the mingw-w64 cross
# build makes solvic-<version>-windows-x64.zip (or -windows-x86 from the 32-bit
# build), laid out as a Windows user looks for the parts:
#
#   bin\solvic.exe, bin\solvic.dll        the tool and the library (stripped)
#   bin\solvic-owner.exe                  the owner of a shared unit, which
#                                         solvic.dll starts from beside itself
#   bin\solvic-serve.exe                  the control panel and the MQTT
#   bin\solvic-mqtt.exe                   service (never left out: cpack fails
#                                         without them)
#   include\solvic.h, solvic_virtual_control.h
#   lib\libsolvic.dll.a                   import library for mingw-w64
#   lib\solvic.def, lib\solvic.lib        the export table, and an import
#                                         library for Visual Studio (MSVC ABI)
#   lib\cmake\Solvic\, lib\pkgconfig\     find_package(Solvic) and pkg-config
#   virtual\SiUSBXp.dll                   the virtual unit, apart from bin\
#   docs\                                 README.md, mqtt.md, CHANGELOG.md
#   README-Windows.txt, LICENSE.txt       with Windows line ends, for Notepad
#
# The import library for Visual Studio is made from solvic.def by
# llvm-dlltool (Debian's llvm package); without it the zip has none.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(solvicWindowsArch x64)
  set(solvicDlltoolMachine i386:x86-64)
else()
  set(solvicWindowsArch x86)
  set(solvicDlltoolMachine i386)
endif()

set(solvicDefinition ${PROJECT_BINARY_DIR}/src/solvic.def)
find_program(SOLVIC_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
if(SOLVIC_LLVM_DLLTOOL)
  set(solvicMsvcImport ${PROJECT_BINARY_DIR}/src/solvic.lib)
  add_custom_command(OUTPUT ${solvicMsvcImport}
    COMMAND ${SOLVIC_LLVM_DLLTOOL} -m ${solvicDlltoolMachine} -d ${solvicDefinition}
            -l ${solvicMsvcImport}
    DEPENDS ${solvicDefinition} solvic
    COMMENT "Writing solvic.lib, the import library for Visual Studio")
  add_custom_target(solvic_msvc_import_library ALL DEPENDS ${solvicMsvcImport})
  install(FILES ${solvicMsvcImport} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
else()
  message(STATUS "solvic.lib (import library for Visual Studio) not made: "
                 "llvm-dlltool is not installed (Debian: llvm)")
endif()
install(FILES ${solvicDefinition} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# Every program and library in the zip carries a version resource; those of
# the library and the tool are added where they are defined.
if(TARGET solvic_serve)
  solvic_windows_resources(solvic_serve solvic-serve.exe
                           "The Solvic HDMI processor's control panel in the browser")
endif()
if(TARGET solvic_mqtt)
  solvic_windows_resources(solvic_mqtt solvic-mqtt.exe
                           "The Solvic HDMI processor as a Home Assistant device over MQTT")
endif()
solvic_windows_resources(solvic_owner solvic-owner.exe
                         "Owner of a Solvic HDMI processor that several programs share")
if(TARGET solvic_virtual_siusbxp)
  solvic_windows_resources(solvic_virtual_siusbxp SiUSBXp.dll
                           "Virtual Solvic unit behind a stand-in USB bridge library")
endif()

# The user's guide to the zip, with Windows line ends.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SOLVIC_WINDOWS_BITS 64)
else()
  set(SOLVIC_WINDOWS_BITS 32)
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/README-Windows.txt
               ${PROJECT_BINARY_DIR}/README-Windows.txt @ONLY NEWLINE_STYLE WIN32)
install(FILES ${PROJECT_BINARY_DIR}/README-Windows.txt DESTINATION . COMPONENT runtime)

set(CPACK_GENERATOR ZIP)
# The Unix prefix of the Debian packages has no place in the zip.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_FILE_NAME solvic-${PROJECT_VERSION}-windows-${solvicWindowsArch})
# One zip holding every component, its files at the top (no directory named
# after the zip inside it).
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
