// What the DLL's entry point saw (dll_main_windows.cpp), for the test that
// loads a DLL built with it and starts threads.
#pragma once

#include <atomic>

namespace oxapal {

// Whether Windows granted the request not to call the DLL for each thread.
bool dllThreadCallsDisabled();
// How many thread starts and ends the DLL was called for since it was loaded.
unsigned dllThreadCalls();

}  // namespace oxapal
