# Code that goes into libKavrel.so: nothing leaves the shared object unless it is
# marked as an export, and the library can really be unloaded by dlclose
# (GNU unique symbols would pin it in memory).
function(kavrel_library_code target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()

# kavrel_link_library(<name> SERVICES <libraries>...)
#
# The library's object files linked into the shared library <name> against one
# implementation of the outside services: the simulated target's libraries for
# libKavrel.so itself, the test double or the benchmarks' in-memory services for
# its copies. Every copy exports exactly what the export map lets out.
function(kavrel_link_library name)
  cmake_parse_arguments(ARG "" "" "SERVICES" ${ARGN})
  if(NOT ARG_SERVICES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kavrel_link_library(${name} SERVICES <libraries>...)")
  endif()
  add_library(${name} SHARED
    $<TARGET_OBJECTS:kavrel_errors>
    $<TARGET_OBJECTS:kavrel_platform>
    $<TARGET_OBJECTS:kavrel_service_proxies>
    $<TARGET_OBJECTS:kavrel_core>)
  if(WIN32)
    # Kavrel.def lists the exports, undecorated; the DLL carries its version.
    target_sources(${name} PRIVATE ${KAVREL_DEF_FILE} ${KAVREL_VERSION_RESOURCE})
    kavrel_windows_dll(${name})
    target_link_options(${name} PRIVATE ${KAVREL_NO_UNDEFINED})
  else()
    set(map ${PROJECT_SOURCE_DIR}/source/kavrel/exports.map)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
    target_link_options(${name} PRIVATE -Wl,--version-script=${map} ${KAVREL_NO_UNDEFINED})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_SERVICES} Threads::Threads)
endfunction()
