# What a Windows user opens from the unpacked zip: LICENSE.txt at the top, with
# Windows line ends so that Notepad shows its lines, and the changes in docs\
# beside the tool's guides (CMAKE_INSTALL_DOCDIR is docs there,
# cmake/install_dirs.cmake).
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY
               NEWLINE_STYLE WIN32)
install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION . COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT runtime)

# Every program and library of the zip has the GCC runtime (libgcc,
# libstdc++), winpthreads and the mingw-w64 runtime linked in
# (cmake/mingw-w64.cmake links them statically: the programs import
# nothing but Windows' own DLLs).
set(noticeDir ${PROJECT_SOURCE_DIR}/cmake/windows/licenses)
solvic_windows_notice(gcc-runtime ${noticeDir}/gcc-runtime/COPYING.RUNTIME.txt
                      ${noticeDir}/gcc-runtime/COPYING3.txt)
solvic_windows_notice(winpthreads ${noticeDir}/winpthreads/COPYING.txt)
solvic_windows_notice(mingw-w64-runtime ${noticeDir}/mingw-w64-runtime/COPYING.txt)
