// A DLL whose entry point is Kavrel.dll's (dll_main_windows.cpp), with what that
// entry point saw made readable by the test.
#include "oxapal/quarks/dll_main.h"

extern "C" __declspec(dllexport) int probe_threadCallsDisabled() {
  return oxapal::dllThreadCallsDisabled() ? 1 : 0;
}

extern "C" __declspec(dllexport) unsigned probe_threadCalls() {
  return oxapal::dllThreadCalls();
}
