# Debian packages from the install components (`cpack` in a build tree, see
# docs/install.md):
#   libkavrel<SONAME version>  the runtime component
#   libkavrel-dev              the development component
#   kavrel-tools               the tools component
# The packages install under /usr. dpkg-shlibdeps derives each package's
# dependencies on Debian packages from the libraries its binaries need; the runtime
# package also records its SONAME (a shlibs file), and the other two depend on the
# runtime package of exactly this version.
set(KAVREL_PACKAGE_MAINTAINER "Kavrel developers <maintainers@kavrel.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VENDOR "Kavrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A C interface to FPGA targets, with a simulated target")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the build's library folder; they belong to no
# installed package, so they add no dependency here: the explicit ones below cover them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")

set(_kavrel_runtime_package libkavrel${PROJECT_VERSION_MAJOR})
set(_kavrel_needs_runtime "${_kavrel_runtime_package} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_kavrel_runtime_package})
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Kavrel runtime library and the simulated target\n"
  "libKavrel.so.${PROJECT_VERSION_MAJOR}, the C interface to FPGA targets, and the libraries "
  "of its simulated target, so that host programs run without hardware.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkavrel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${_kavrel_needs_runtime})
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Kavrel development files\n"
  "The C headers (with the simulated target's), the CMake package (Kavrel::Kavrel, "
  "Kavrel::Sim) and the pkg-config files kavrel and kavrel-sim.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kavrel-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${_kavrel_needs_runtime})
string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
  "Kavrel command-line tool and examples\n"
  "The kavrel tool (inspect bitfiles, explain status codes, drive and stream targets), "
  "the example host programs, their bitfiles and sources, and the example model plugin.")

include(CPack)
