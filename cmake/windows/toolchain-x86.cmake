# Cross-builds Kavrel for 32-bit Windows: scripts/build --windows x86.
set(KAVREL_MINGW_TRIPLE i686-w64-mingw32)
set(KAVREL_WINE /usr/lib/wine/wine)
set(KAVREL_WINDOWS_ARCH x86)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
