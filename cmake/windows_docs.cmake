# What a Windows user opens from the unpacked zip: LICENSE.txt at the top, with
# Windows line ends so that Notepad shows its lines, and the changes in docs\
# beside the tool's guides (CMAKE_INSTALL_DOCDIR is docs there,
# cmake/install_dirs.cmake).
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY
               NEWLINE_STYLE WIN32)
install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION . COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT runtime)
