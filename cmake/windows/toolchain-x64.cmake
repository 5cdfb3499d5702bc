# Cross-builds Kavrel for 64-bit Windows: scripts/build --windows x64.
set(KAVREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(KAVREL_WINE /usr/lib/wine/wine64)
set(KAVREL_WINDOWS_ARCH x64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
