# Installs the co-simulation adapter, its headers and kavrel_add_rtl_model, so
# that find_package(Kavrel) gives an outside project Kavrel::cosim and the function.
if(NOT KAVREL_BUILD_RTL)
  return()
endif()
install(TARGETS kavrel_cosim ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/cosim/include/kavrel_cosim
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.svh")
# Paths from the package folder, so that the installed tree can move as a whole.
file(RELATIVE_PATH KAVREL_RTL_CMAKE_TO_LIB ${CMAKE_INSTALL_FULL_LIBDIR}/cmake/Kavrel
     ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH KAVREL_RTL_CMAKE_TO_INCLUDE ${CMAKE_INSTALL_FULL_LIBDIR}/cmake/Kavrel
     ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/KavrelRtlConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KavrelRtlConfig.cmake @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KavrelRtlConfig.cmake
  ${CMAKE_CURRENT_LIST_DIR}/KavrelRtl.cmake ${CMAKE_CURRENT_LIST_DIR}/KavrelRtlPorts.cmake
  DESTINATION ${KAVREL_INSTALL_CMAKEDIR} COMPONENT development)
