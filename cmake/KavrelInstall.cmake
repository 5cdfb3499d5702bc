# What `cmake --install` puts under the prefix: libKavrel.so with its SONAME and
# version links, the simulated target's libraries, the public header, the kavrel
# tool, a CMake package (find_package(Kavrel) gives Kavrel::Kavrel) and kavrel.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KAVREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrel)

# The service libraries are installed beside libKavrel.so, which finds them there
# wherever the prefix is.
set_target_properties(Kavrel PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS Kavrel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kavrel/kavrel.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kavrel)

# The simulated target, so that an installed library runs without hardware.
foreach(sim_library kavrel_sim trevosession trevodevenum TrevoSrv)
  if(TARGET ${sim_library})
    set_target_properties(${sim_library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${sim_library} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()
if(TARGET kavrel_sim)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/include/kavrel_sim
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
endif()

if(TARGET kavrel)
  file(RELATIVE_PATH _kavrel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(kavrel PROPERTIES INSTALL_RPATH "$ORIGIN/${_kavrel_bin_to_lib}")
  install(TARGETS kavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The package describes the installed library itself rather than exporting the
# build's targets: libKavrel.so links the service libraries privately, and those
# carry build-tree interfaces that have no meaning after installation.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KavrelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfig.cmake
  INSTALL_DESTINATION ${KAVREL_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KavrelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KavrelConfigVersion.cmake
  DESTINATION ${KAVREL_INSTALL_CMAKEDIR})

include(${CMAKE_CURRENT_LIST_DIR}/KavrelRtlInstall.cmake)

file(RELATIVE_PATH KAVREL_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KAVREL_PC_TO_PREFIX "${KAVREL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kavrel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kavrel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
