# What `cmake --install` puts under the prefix, in three components that cpack
# turns into three Debian packages (cmake/KavrelPackages.cmake):
#   runtime      libKavrel.so.0 and the simulated target's libraries
#   development  the headers (with kavrel/version.h), the libKavrel.so link, the
#                CMake package (Kavrel::Kavrel, Kavrel::Sim) and kavrel.pc, kavrel-sim.pc
#   tools        the kavrel tool, the example programs, their bitfiles and sources
# Every binary finds its libraries relative to itself, so the tree can be moved.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/KavrelWindowsInstall.cmake)
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KAVREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrel)
file(RELATIVE_PATH _kavrel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# The service libraries are installed beside libKavrel.so, which finds them there
# wherever the prefix is.
set_target_properties(Kavrel PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS Kavrel
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/kavrel/kavrel.h
  ${KAVREL_GENERATED_INCLUDE_DIR}/kavrel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kavrel COMPONENT development)

# The router of resource names and the simulated target, so that an installed
# library runs without hardware. The router loads the simulated target, and the
# remote client with its wire, from the same folder when a name is routed to them.
set(_kavrel_sim_libraries kavrel_providers kavrel_sim trevosession trevodevenum TrevoSrv)
if(KAVREL_BUILD_SERVER)
  list(APPEND _kavrel_sim_libraries kavrel_remote kavrel_protocol)
endif()
set_target_properties(${_kavrel_sim_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${_kavrel_sim_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/include/kavrel_sim
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/providers/include/kavrel_providers
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")

set_target_properties(kavrel PROPERTIES INSTALL_RPATH "$ORIGIN/${_kavrel_bin_to_lib}")
install(TARGETS kavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(KAVREL_BUILD_SERVER)
  set_target_properties(kavrel-server PROPERTIES INSTALL_RPATH "$ORIGIN/${_kavrel_bin_to_lib}")
  install(TARGETS kavrel-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# The package describes the installed libraries themselves rather than exporting
# the build's targets: libKavrel.so links the service libraries privately, and those
# carry build-tree interfaces that have no meaning after installation.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KavrelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfig.cmake
  INSTALL_DESTINATION ${KAVREL_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KavrelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfigVersion.cmake
  DESTINATION ${KAVREL_INSTALL_CMAKEDIR} COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/KavrelRtlInstall.cmake)

# pkg-config files find the prefix from where they lie, so the tree can move too.
file(RELATIVE_PATH KAVREL_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KAVREL_PC_TO_PREFIX "${KAVREL_PC_TO_PREFIX}")
foreach(pc kavrel kavrel-sim)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/KavrelPackages.cmake)
