/* A program outside the source tree that links the simulated target's own
 * library (Kavrel::Sim, kavrel-sim.pc) for fault injection: a write that the
 * simulated target is told to fail returns the injected code, and the headers'
 * lookups name it. It prints the version of the headers it was built with. */
#include <kavrel/kavrel.h>
#include <kavrel/version.h>
#include <kavrel_sim/kavrel_sim_faults.h>
#include <stdio.h>
#include <string.h>

#if KAVREL_VERSION != \
    KAVREL_VERSION_OF(KAVREL_VERSION_MAJOR, KAVREL_VERSION_MINOR, KAVREL_VERSION_PATCH)
#error "KAVREL_VERSION does not order like its parts"
#endif

int main(int argc, char** argv) {
  KavrelSession session = 0;
  KavrelStatus status, injected;
  const char* name;

  if (argc != 2) {
    fprintf(stderr, "usage: sim_consumer BITFILE\n");
    return 2;
  }
  status = KavrelDll_Open(argv[1], NULL, "sim0", 0, &session);
  if (status != kStatusSuccess) {
    fprintf(stderr, "sim_consumer: open returned %d\n", (int)status);
    return 1;
  }
  status = kavrelsim_injectFault("writeU32", 0x10, kSimStatusTargetBusy, 1);
  injected = KavrelDll_WriteU32(session, 0x10, 1);
  KavrelDll_Close(session, 0);
  if (status != 0 || injected != kSimStatusTargetBusy) {
    fprintf(stderr, "sim_consumer: inject returned %d, the write %d\n", (int)status, (int)injected);
    return 1;
  }
  name = KavrelSimStatusName(injected);
  if (name == NULL || strcmp(name, "kSimStatusTargetBusy") != 0 ||
      KavrelStatusName(injected) != NULL) {
    fprintf(stderr, "sim_consumer: the lookups do not name %d\n", (int)injected);
    return 1;
  }
  printf("sim_consumer: headers %s, injected fault returned %s\n", KAVREL_VERSION_STRING, name);
  return 0;
}
