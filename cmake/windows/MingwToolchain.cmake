# The part the two Windows toolchains share: Debian's MinGW-w64 cross compilers of
# the posix thread model, so that std::thread, std::mutex and
# std::condition_variable work. KAVREL_MINGW_TRIPLE and KAVREL_WINE are set by
# the toolchain file that includes this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KAVREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVREL_MINGW_TRIPLE}-windres)

# Libraries and headers of the target come from the cross prefix only; programs
# run on this machine, and header-only packages (nlohmann-json, CLI11) are found
# where Debian installs them.
set(CMAKE_FIND_ROOT_PATH /usr/${KAVREL_MINGW_TRIPLE} /usr/share/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The test programs run under Wine, in a prefix of the build's own, with one
# wineserver kept for the whole run (scripts/test starts it), through wine-run,
# which runs a program again after either of two failures of Wine's own.
# WINEDLLOVERRIDES keeps Wine from offering to install its browser and .NET
# engines on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDLLOVERRIDES=mscoree,mshtml=
      ${CMAKE_CURRENT_LIST_DIR}/wine-run ${KAVREL_WINE}
  CACHE STRING "Runs a Windows program of this build" FORCE)
set(KAVREL_WINDOWS_ARCH ${KAVREL_WINDOWS_ARCH} CACHE STRING "x64 or x86" FORCE)
