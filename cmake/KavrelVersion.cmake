# kavrel/version.h, generated from project()'s version so that the headers, the
# SONAME, the CMake package and the pkg-config files all state one version. It is
# written into the build's include folder, which Kavrel's users see beside
# include/kavrel/kavrel.h, and installed next to kavrel.h.
foreach(part MINOR PATCH)
  if(NOT PROJECT_VERSION_${part} MATCHES "^[0-9]+$" OR PROJECT_VERSION_${part} GREATER 99)
    message(FATAL_ERROR "The ${part} version must be a number below 100 for KAVREL_VERSION to "
                        "order versions, not '${PROJECT_VERSION_${part}}'")
  endif()
endforeach()
set(KAVREL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${KAVREL_GENERATED_INCLUDE_DIR}/kavrel/version.h @ONLY)
