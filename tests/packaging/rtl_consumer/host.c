/*
 * Sends four elements through the FIFOs of a session on sim0 and prints what comes back.
 */
#include <kavrel/kavrel.h>
#include <stdio.h>

int main(int argc, char** argv) {
  KavrelSession s = 0;
  uint32_t in[4] = {1, 2, 3, 4}, out[4] = {0}, seen = 0;
  KavrelStatus st = KavrelDll_Open(argc > 1 ? argv[1] : "adder.json", NULL, "sim0", 0, &s);
  /* Each step runs only while st is not negative, so the first error reaches the printed line and
     the exit code. */
  if (st >= 0) st = KavrelDll_WriteU32(s, 0 /* Bias */, 100);
  if (st >= 0) st = KavrelDll_WriteFifoU32(s, 0 /* In */, in, 4, 1000, NULL);
  if (st >= 0) st = KavrelDll_ReadFifoU32(s, 1 /* Out */, out, 4, 1000, NULL);
  if (st >= 0) st = KavrelDll_ReadU32(s, 4 /* Seen */, &seen);
  printf("status %d: %u %u %u %u, seen %u\n", (int)st, out[0], out[1], out[2], out[3], seen);
  if (s != 0) KavrelDll_Close(s, 0);
  return st < 0;
}
