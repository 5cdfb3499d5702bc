// The entry point Windows calls as Kavrel.dll is loaded and unloaded. Loading
// does nothing of the system but ask not to be called again for every thread
// that starts or ends: the library keeps no per-thread state that needs it.
//
// Windows declines the request for a DLL with static thread-local storage (a
// TLS directory in its image); the DLL is then called for each thread, and
// returns at once.
#include <windows.h>

#include "oxapal/quarks/dll_main.h"

namespace oxapal {
namespace {
std::atomic<bool> threadCallsDisabled{false};
std::atomic<unsigned> threadCalls{0};
}  // namespace

bool dllThreadCallsDisabled() {
  return threadCallsDisabled.load();
}

unsigned dllThreadCalls() {
  return threadCalls.load();
}

}  // namespace oxapal

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      oxapal::threadCallsDisabled = DisableThreadLibraryCalls(instance) != FALSE;
      break;
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH:
      ++oxapal::threadCalls;
      break;
    default:
      break;
  }
  return TRUE;
}
