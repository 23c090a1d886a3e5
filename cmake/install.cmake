# Installs the shared library and its header, with a CMake package
# (find_package(Solvic) gives Solvic::solvic) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS solvic solvic_headers EXPORT SolvicTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/solvic.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT SolvicTargets NAMESPACE Solvic::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Solvic)

file(WRITE ${PROJECT_BINARY_DIR}/SolvicConfig.cmake
     "include(\${CMAKE_CURRENT_LIST_DIR}/SolvicTargets.cmake)\n")
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SolvicConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SolvicConfig.cmake ${PROJECT_BINARY_DIR}/SolvicConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Solvic)

configure_file(${CMAKE_CURRENT_LIST_DIR}/solvic.pc.in ${PROJECT_BINARY_DIR}/solvic.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/solvic.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
