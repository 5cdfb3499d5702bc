/*
 * kavrel-sum: a host program against an image whose logic is a user's plugin.
 *
 * The image (share/kavrel/examples/sum/sum.json beside the program's folder, where
 * the build and the install put it next to the model kavrel-sum-model.so) sums blocks of samples:
 * the host writes I32 samples into the Samples FIFO, the model pushes the I64 sum of each block
 * into the Sums FIFO and raises the BlockDone interrupt. This program sets the block size, sends
 * blocks one at a time (waiting for the interrupt of each) and then many at once, and checks every
 * sum and the Blocks count. Every status is checked; the first failure ends the program with its
 * code. A bitfile path and a resource name may be given instead of the defaults.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_files.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"

/* The image's registers, FIFOs and interrupt. */
enum {
  kBlockSize = 0,
  kBlocks = 4,
  kSamples = 0,
  kSums = 1,
  kIrqBlockDone = 1u << 0,
  kBlock = 256,
  kOneByOne = 8,
  kBurst = 16 /* blocks written at once: 4096 samples fill the Samples FIFO */
};

/* The library's name of a code, else the simulated target's. */
static const char* statusName(KavrelStatus code) {
  const char* name = KavrelStatusName(code);
  if (name == NULL) name = KavrelSimStatusName(code);
  return name != NULL ? name : "a code of the driver";
}

static int check(KavrelStatus status, const char* call) {
  if (status >= 0) return 1;
  fprintf(stderr, "kavrel-sum: %s failed with %d (%s)\n", call, (int)status, statusName(status));
  return 0;
}

#define CHECK(call) \
  if (!check((call), #call)) goto close

/* Samples that the program can compute again: a small linear congruential series. */
static uint32_t seed = 12345;
static int32_t nextSample(void) {
  seed = seed * 1103515245u + 12345u;
  return (int32_t)(seed >> 8) - (1 << 23);
}

/* A plugin is code, so the simulated target loads one only from a folder the user
 * trusts (KAVREL_TRUSTED_PLUGIN_DIRS, folders separated by ':', on Windows ';'). The model of the
 * shipped bitfile is what this example's own build or install put beside it, so
 * the program adds that folder to the ones trusted already. A bitfile given on the
 * command line gets no such help: whoever runs the program with it trusts its
 * folder, or not. */
#if defined(_WIN32)
#define KAVREL_EXAMPLE_LIST_SEPARATOR ';'
#else
#define KAVREL_EXAMPLE_LIST_SEPARATOR ':'
#endif
static int trustTheShippedFolder(const char* bitfile) {
  static char list[8192];
  const char* before = getenv("KAVREL_TRUSTED_PLUGIN_DIRS");
  const char* slash = strrchr(bitfile, KAVREL_EXAMPLE_SEPARATOR);
  const int folder = slash ? (int)(slash - bitfile) : 0;
  const int n = before && before[0] ? snprintf(list, sizeof list, "%s%c%.*s", before,
                                               KAVREL_EXAMPLE_LIST_SEPARATOR, folder, bitfile)
                                    : snprintf(list, sizeof list, "%.*s", folder, bitfile);
  if (slash == NULL || n < 0 || (size_t)n >= sizeof list) return 0;
#if defined(_WIN32)
  return _putenv_s("KAVREL_TRUSTED_PLUGIN_DIRS", list) == 0;
#else
  return setenv("KAVREL_TRUSTED_PLUGIN_DIRS", list, 1) == 0;
#endif
}

int main(int argc, char** argv) {
  static char shipped[4096];
  const char* bitfile =
      argc > 1 ? argv[1] : exampleFile("examples/sum/sum.json", shipped, sizeof shipped);
  const char* resource = argc > 2 ? argv[2] : "sum0";
  static int32_t samples[kBlock * kBurst];
  int64_t expected[kBurst], sums[kBurst];
  KavrelSession session = 0;
  KavrelIrqContext context = NULL;
  uint32_t blockSize = 0, blocks = 0, asserted = 0;
  KavrelBool timedOut = 1;
  int failed = 1, wrong = 0, b, i;

  if (bitfile == NULL) {
    fprintf(stderr, "kavrel-sum: cannot find sum.json; pass a bitfile path\n");
    return 1;
  }
  if (argc <= 1 && !trustTheShippedFolder(bitfile)) {
    fprintf(stderr, "kavrel-sum: cannot add the folder of %s to KAVREL_TRUSTED_PLUGIN_DIRS\n",
            bitfile);
    return 1;
  }
  printf("Kavrel sum example: a model plugin on the simulated target\n");
  printf("  bitfile  %s\n  resource %s\n", bitfile, resource);
  if (!check(KavrelDll_Open(bitfile, NULL, resource, 0, &session), "KavrelDll_Open")) {
    fprintf(stderr, "  %s\n", kavrelsim_lastErrorText());
    return 1;
  }
  CHECK(KavrelDll_ReadU32(session, kBlockSize, &blockSize));
  printf("  BlockSize is %u; setting it to %d\n", (unsigned)blockSize, kBlock);
  CHECK(KavrelDll_WriteU32(session, kBlockSize, kBlock));
  CHECK(KavrelDll_ReserveIrqContext(session, &context));
  /* The model can push sums only into a started FIFO. */
  CHECK(KavrelDll_StartFifo(session, kSums));

  printf("\nOne block at a time, waiting for BlockDone after each\n");
  for (b = 0; b < kOneByOne; ++b) {
    int64_t sum = 0, got = 0;
    for (i = 0; i < kBlock; ++i) sum += samples[i] = nextSample();
    CHECK(KavrelDll_WriteFifoI32(session, kSamples, samples, kBlock, 1000, NULL));
    CHECK(KavrelDll_WaitOnIrqs(session, context, kIrqBlockDone, 5000, &asserted, &timedOut));
    if (timedOut) {
      fprintf(stderr, "kavrel-sum: no BlockDone interrupt for block %d\n", b);
      goto close;
    }
    CHECK(KavrelDll_AcknowledgeIrqs(session, asserted));
    CHECK(KavrelDll_ReadFifoI64(session, kSums, &got, 1, 1000, NULL));
    printf("  block %d: sum %lld, expected %lld\n", b, (long long)got, (long long)sum);
    wrong += got != sum;
  }

  printf("\n%d blocks at once\n", kBurst);
  for (b = 0; b < kBurst; ++b) {
    expected[b] = 0;
    for (i = 0; i < kBlock; ++i) expected[b] += samples[b * kBlock + i] = nextSample();
  }
  CHECK(KavrelDll_WriteFifoI32(session, kSamples, samples, kBlock * kBurst, 1000, NULL));
  CHECK(KavrelDll_ReadFifoI64(session, kSums, sums, kBurst, 5000, NULL));
  for (b = 0; b < kBurst; ++b) wrong += sums[b] != expected[b];
  printf("  %d sums read, %d wrong\n", kBurst, wrong);
  CHECK(KavrelDll_AcknowledgeIrqs(session, kIrqBlockDone));

  CHECK(KavrelDll_ReadU32(session, kBlocks, &blocks));
  printf("  the Blocks indicator counts %u blocks\n", (unsigned)blocks);
  if (wrong != 0 || blocks != kOneByOne + kBurst) {
    fprintf(stderr, "kavrel-sum: the model's sums or count are wrong\n");
    goto close;
  }
  CHECK(KavrelDll_UnreserveIrqContext(session, context));
  failed = 0;

close:
  if (!check(KavrelDll_Close(session, 0), "KavrelDll_Close")) failed = 1;
  if (failed) return 1;
  printf("\nClosed the session. The sum example ran without a failure.\n");
  return 0;
}
