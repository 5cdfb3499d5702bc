/* A host program outside the source tree, built against an installed Kavrel:
 * once through find_package(Kavrel), once through pkg-config. It uses the
 * resource registry, which needs no target, then opens a session on the
 * installed simulated target, writes a register, reads it back and closes. */
#include <kavrel/kavrel.h>
#include <stdio.h>
#include <string.h>

static int failed(const char* what, KavrelStatus status) {
  fprintf(stderr, "consumer: %s returned %d\n", what, (int)status);
  return 1;
}

int main(int argc, char** argv) {
  int32_t index = -1;
  const char* name = NULL;
  KavrelSession session = 0;
  uint32_t value = 0;
  KavrelStatus status;

  if (argc != 2) {
    fprintf(stderr, "usage: consumer BITFILE\n");
    return 2;
  }
  status = KavrelDll_GetResourceIndex("consumer/resource", &index);
  if (status != kStatusSuccess) return failed("KavrelDll_GetResourceIndex", status);
  status = KavrelDll_GetResourceName(index, &name);
  if (status != kStatusSuccess) return failed("KavrelDll_GetResourceName", status);
  if (name == NULL || strcmp(name, "consumer/resource") != 0) {
    fprintf(stderr, "consumer: index %d names \"%s\"\n", (int)index, name ? name : "(null)");
    return 1;
  }
  status = KavrelDll_ReleaseResourceIndex("consumer/resource");
  if (status != kStatusSuccess) return failed("KavrelDll_ReleaseResourceIndex", status);

  status = KavrelDll_Open(argv[1], NULL, "sim0", 0, &session);
  if (status != kStatusSuccess) return failed("KavrelDll_Open", status);
  status = KavrelDll_WriteU32(session, 0x10, 0xC0FFEEu);
  if (status != kStatusSuccess) return failed("KavrelDll_WriteU32", status);
  status = KavrelDll_ReadU32(session, 0x10, &value);
  if (status != kStatusSuccess) return failed("KavrelDll_ReadU32", status);
  status = KavrelDll_Close(session, 0);
  if (status != kStatusSuccess) return failed("KavrelDll_Close", status);
  if (value != 0xC0FFEEu) {
    fprintf(stderr, "consumer: read back 0x%x\n", (unsigned)value);
    return 1;
  }
  printf("consumer: resource index %d, register read back 0x%x\n", (int)index, (unsigned)value);
  return 0;
}
