# The parts of the tree that a build may leave out. Each is ON by default, except
# the libFuzzer targets, which need clang. An option that is ON and whose
# dependency is missing stops the configure with kavrel_missing_dependency, so a
# part is never left out without being asked to.
option(KAVREL_BUILD_SERVER "Build the target server, its protocol and the remote client (needs gRPC)" ON)
option(KAVREL_BUILD_RTL "Build RTL co-simulation and its tests (needs Verilator)" ON)
option(KAVREL_BUILD_PYTHON "Build the Python package's tables and its tests (needs python3)" ON)
option(KAVREL_BUILD_BENCH "Build the benchmarks (needs Google Benchmark)" ON)
option(KAVREL_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
# The project's own code has no warnings; scripts/test turns this on so that a new
# one fails the run. Generated and verilated code is compiled with -w and so
# never fails it.
option(KAVREL_WERROR "Treat warnings in the project's own code as errors" OFF)
# Debian's interpreter, which has python3-pytest, python3-numpy and python3-mypy
# (scripts/setup-deps): the Python package's tests and the documentation's runner.
set(KAVREL_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python interpreter that runs the Python tests")

# On Windows (a MinGW-w64 cross build) there is no gRPC, Verilator, Python or
# Google Benchmark to build against: those parts are left out there.
if(WIN32)
  foreach(_part SERVER RTL PYTHON BENCH FUZZ)
    set(KAVREL_BUILD_${_part} OFF CACHE BOOL "Not part of the Windows build" FORCE)
  endforeach()
endif()

# kavrel_missing_dependency(<option> <what is missing>)
function(kavrel_missing_dependency option what)
  message(FATAL_ERROR "${option} is ON, but ${what} was not found. Install it "
                      "(scripts/setup-deps installs every dependency), or configure with "
                      "-D${option}=OFF to build without that part.")
endfunction()
