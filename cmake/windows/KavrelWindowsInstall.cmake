# What `cmake --install` and `cpack` (one zip per architecture) put in a Windows
# tree:
#   bin/             Kavrel.dll, the simulated target's DLLs, the MinGW runtime
#                    DLLs they need, kavrel.exe and the example programs
#   lib/             libKavrel.dll.a and libkavrel_sim.dll.a (MinGW's import
#                    libraries), Kavrel.def (for the linkers of other compilers),
#                    the CMake package lib/cmake/Kavrel
#   include/         kavrel/kavrel.h, kavrel/version.h, kavrel_sim/
#   share/kavrel/    the example bitfiles, the plugin example and the sources
# Windows finds a program's DLLs in the program's folder, so everything that runs
# lies in bin/ and the tree can be moved as a whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(KAVREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrel)

install(TARGETS Kavrel kavrel_providers kavrel_sim trevosession trevodevenum TrevoSrv
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${KAVREL_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${KAVREL_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/kavrel/kavrel.h
  ${KAVREL_GENERATED_INCLUDE_DIR}/kavrel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kavrel COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/include/kavrel_sim
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")
if(TARGET kavrel)
  install(TARGETS kavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KavrelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfig.cmake
  INSTALL_DESTINATION ${KAVREL_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KavrelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfigVersion.cmake
  DESTINATION ${KAVREL_INSTALL_CMAKEDIR} COMPONENT development)

# One zip holding every component: Kavrel-<version>-windows-<arch>.zip.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Kavrel)
set(CPACK_PACKAGE_VENDOR "Kavrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A C interface to FPGA targets, with a simulated target")
set(CPACK_SYSTEM_NAME windows-${KAVREL_WINDOWS_ARCH})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
