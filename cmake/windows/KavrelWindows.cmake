# What a Windows build adds to the common one: the DLLs' names, Kavrel.def
# generated from the public header's function list, the version resource, and
# the MinGW runtime DLLs beside the programs.
if(NOT MINGW)
  message(FATAL_ERROR "The Windows build is made with MinGW-w64: scripts/build --windows x64|x86")
endif()
enable_language(RC)

# Programs and DLLs alike in bin/, where Windows finds a program's DLLs; import
# libraries and the .def in lib/.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The C++ runtime, the unwinder and the threads library are DLLs of their own, one
# copy shared by every module: an exception thrown in one DLL and caught in
# another (the test double's, a plugin's) unwinds through all of them.
set(KAVREL_WINDOWS_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}")
    # libwinpthread lives with the cross prefix's libraries, not with the compiler's.
    set(_path /usr/${KAVREL_MINGW_TRIPLE}/lib/${dll})
  endif()
  if(EXISTS "${_path}")
    list(APPEND KAVREL_WINDOWS_RUNTIME_DLLS ${_path})
  endif()
endforeach()
file(COPY ${KAVREL_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/bin)

# lib/Kavrel.def: one row per function of KAVREL_FOR_EACH_FUNCTION, read by the
# preprocessor from the header itself, so that the DLL's export table and the
# header cannot drift apart. Written again whenever the header changes.
set(KAVREL_DEF_FILE ${CMAKE_BINARY_DIR}/lib/Kavrel.def)
set(_names_source ${CMAKE_BINARY_DIR}/export_names.c)
file(WRITE ${_names_source}
  "#include <kavrel/kavrel.h>\n"
  "#define KAVREL_DEF_ROW_(Family, Name, Parameters) KAVREL_DEF_ROW KavrelDll_##Name\n"
  "KAVREL_FOR_EACH_FUNCTION(KAVREL_DEF_ROW_)\n")
execute_process(
  COMMAND ${CMAKE_C_COMPILER} -E -P -I${PROJECT_SOURCE_DIR}/include ${_names_source}
  OUTPUT_VARIABLE _expanded RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "The function list of include/kavrel/kavrel.h does not preprocess")
endif()
string(REGEX MATCHALL "KAVREL_DEF_ROW KavrelDll_[A-Za-z0-9_]+" _rows "${_expanded}")
# No LIBRARY row: the test copies of the library link the same list under other
# names, and a linker of another compiler names the DLL after the file (Kavrel).
set(_def "EXPORTS\n")
foreach(_row ${_rows})
  string(REPLACE "KAVREL_DEF_ROW " "" _name "${_row}")
  string(APPEND _def "  ${_name}\n")
endforeach()
file(WRITE ${KAVREL_DEF_FILE}.new "${_def}")
file(COPY_FILE ${KAVREL_DEF_FILE}.new ${KAVREL_DEF_FILE} ONLY_IF_DIFFERENT)
file(REMOVE ${KAVREL_DEF_FILE}.new)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/kavrel/kavrel.h)

# The version resource of Kavrel.dll, from project()'s version like kavrel/version.h.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${CMAKE_BINARY_DIR}/kavrel_version.rc @ONLY)
set(KAVREL_VERSION_RESOURCE ${CMAKE_BINARY_DIR}/kavrel_version.rc)

# kavrel_windows_dll(<target>): a DLL named <target>.dll (no "lib" prefix, as
# Windows names them), with its import library lib<target>.dll.a.
function(kavrel_windows_dll target)
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
endfunction()

# The headers beside the libraries, as the layout of a Windows build promises:
# DIR/include/kavrel/ (kavrel.h, with the generated version.h) and kavrel_sim/.
configure_file(${PROJECT_SOURCE_DIR}/include/kavrel/kavrel.h
  ${CMAKE_BINARY_DIR}/include/kavrel/kavrel.h COPYONLY)
file(GLOB _sim_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/include/kavrel_sim/*.h)
foreach(_header ${_sim_headers})
  get_filename_component(_name ${_header} NAME)
  configure_file(${_header} ${CMAKE_BINARY_DIR}/include/kavrel_sim/${_name} COPYONLY)
endforeach()

# The header-only packages, nlohmann-json and CLI11, are Debian's, but their CMake
# packages name /usr/include, which would put the host's C library before the
# cross one. The same headers through a folder that holds nothing else:
set(_header_only ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${_header_only})
foreach(_folder nlohmann CLI)
  if(NOT EXISTS /usr/include/${_folder})
    message(FATAL_ERROR "/usr/include/${_folder} is missing: scripts/setup-deps installs it")
  endif()
  file(CREATE_LINK /usr/include/${_folder} ${_header_only}/${_folder} SYMBOLIC)
endforeach()
# Defined before find_package, whose files then keep them.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json CLI11::CLI11 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_header_only})
