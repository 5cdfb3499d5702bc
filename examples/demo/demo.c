/*
 * kavrel-demo: a host program against the simulated target.
 *
 * It opens a session with the demo image (share/kavrel/bitfiles/demo.json beside
 * the program's folder, found without arguments; a bitfile path and a resource
 * name may be given instead),
 * reads and writes registers, streams samples through the image's loopback FIFOs
 * and checks every one, waits for the interrupt that writing the Fire control
 * raises, and closes. Every call's status is checked; the first failure ends the
 * program with its code.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "example_files.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"

/* The demo image's registers, FIFOs and interrupt. */
enum {
  /* The register values are offsets, while kHostToTarget and kTargetToHost are FIFO numbers, so 0
     can stand for both a register and a FIFO. */
  kFirmwareVersion = 0,
  kTicks = 4,
  kGain = 8,
  kThreshold = 12,
  /* Four I16 taps take 8 bytes, offsets 16 to 23, so Fire follows at 24. */
  kTaps = 16,
  kFire = 24,
  kHostToTarget = 0,
  kTargetToHost = 1,
  kIrqDone = 1u << 0
};

/* The library's name of a code, else the simulated target's. */
static const char* statusName(KavrelStatus code) {
  const char* name = KavrelStatusName(code);
  if (name == NULL) name = KavrelSimStatusName(code);
  return name != NULL ? name : "a code of the driver";
}

/* Set by check and also by main, where calls succeed but the data is wrong; main turns it into the
   exit code after closing. */
static int failed = 0;

/* Prints a failed call and remembers that the demo failed; warnings are shown and
 * pass. */
static int check(KavrelStatus status, const char* call) {
  /* The sign decides: zero and positive codes let the caller go on, a negative one stops it. */
  if (status == 0) return 1;
  if (status > 0) {
    printf("  (warning %d %s from %s)\n", (int)status, statusName(status), call);
    return 1;
  }
  fprintf(stderr, "kavrel-demo: %s failed with %d (%s)\n", call, (int)status, statusName(status));
  failed = 1;
  return 0;
}

/* Needs a label named close in the calling function, and belongs only after a successful open. The
   call's own source text becomes its name in the message. */
#define CHECK(call) \
  if (!check((call), #call)) goto close

/* The monotonic clock is not set back or forward with the wall clock, so only differences between
   two readings mean anything. */
static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  static char shipped[4096];
  const char* bitfile =
      argc > 1 ? argv[1] : exampleFile("bitfiles/demo.json", shipped, sizeof shipped);
  const char* resource = argc > 2 ? argv[2] : "sim0";
  KavrelSession session = 0;
  enum { kChunk = 4096, kChunks = 1024 };
  static int32_t out[kChunk], in[kChunk];

  if (bitfile == NULL) {
    fprintf(stderr, "kavrel-demo: cannot find demo.json; pass a bitfile path\n");
    return 1;
  }
  printf("Kavrel demo on the simulated target\n");
  printf("  bitfile  %s\n  resource %s\n", bitfile, resource);
  /* Returns directly instead of using CHECK, because there is no session to close yet. */
  if (!check(KavrelDll_Open(bitfile, NULL, resource, 0, &session), "KavrelDll_Open")) return 1;
  /* The slot is the upper 16 bits and the tag the lowest 12: 0x00010002 prints slot 1, tag 2. */
  printf("  session  0x%08x (slot %u, tag %u)\n", (unsigned)session, (unsigned)(session >> 16),
         (unsigned)(session & 0xFFF));

  {
    uint32_t state = 0;
    CHECK(KavrelDll_GetFpgaViState(session, &state));
    printf("  image state %u (%s)\n", (unsigned)state,
           state == kSimImageRunning ? "running" : "not running");
  }

  printf("\nRegisters\n");
  {
    uint16_t version = 0;
    uint32_t gain = 0, ticks[3];
    float threshold = 0;
    const int16_t taps[4] = {1, -2, 3, -4};
    int16_t tapsBack[4] = {0};
    int i;
    CHECK(KavrelDll_ReadU16(session, kFirmwareVersion, &version));
    /* The high byte is the major number: 0x0102 prints 1.2. */
    printf("  FirmwareVersion = %u.%u\n", (unsigned)(version >> 8), (unsigned)(version & 0xFF));
    CHECK(KavrelDll_WriteU32(session, kGain, 3));
    CHECK(KavrelDll_ReadU32(session, kGain, &gain));
    printf("  Gain      := 3, read back %u\n", (unsigned)gain);
    /* 0.75 is exact in binary floating point, so the read-back can be compared with != below. */
    CHECK(KavrelDll_WriteSgl(session, kThreshold, 0.75f));
    CHECK(KavrelDll_ReadSgl(session, kThreshold, &threshold));
    printf("  Threshold := 0.75, read back %g\n", (double)threshold);
    CHECK(KavrelDll_WriteArrayI16(session, kTaps, taps, 4));
    CHECK(KavrelDll_ReadArrayI16(session, kTaps, tapsBack, 4));
    printf("  Taps      := {1, -2, 3, -4}, read back {%d, %d, %d, %d}\n", tapsBack[0], tapsBack[1],
           tapsBack[2], tapsBack[3]);
    /* Each read advances the counter by one, so the third value must be the first plus 2, as in 5,
       6, 7. */
    for (i = 0; i < 3; ++i) CHECK(KavrelDll_ReadU32(session, kTicks, &ticks[i]));
    printf("  Ticks read three times: %u, %u, %u (it counts its reads)\n", (unsigned)ticks[0],
           (unsigned)ticks[1], (unsigned)ticks[2]);
    if (gain != 3 || threshold != 0.75f || memcmp(taps, tapsBack, sizeof taps) != 0 ||
        ticks[2] != ticks[0] + 2) {
      fprintf(stderr, "kavrel-demo: a register did not hold its value\n");
      failed = 1;
      goto close;
    }
  }

  printf("\nStreaming through the loopback\n");
  {
    size_t depth = 0, remaining = 0;
    long long wrong = 0;
    int32_t next = 0, expected = 0;
    int c, i;
    double start, elapsed;
    /* Asks for room for two chunks, 8192 elements, while the loop below has at most one chunk
       under way. */
    CHECK(KavrelDll_ConfigureFifo2(session, kHostToTarget, kChunk * 2, &depth));
    printf("  HostToTarget depth %zu elements\n", depth);
    CHECK(KavrelDll_StartFifo(session, kHostToTarget));
    CHECK(KavrelDll_StartFifo(session, kTargetToHost));
    start = seconds();
    for (c = 0; c < kChunks; ++c) {
      /* The series runs on across chunks (the second starts at 4096), so a lost, repeated or
         swapped sample shows up as a mismatch. */
      for (i = 0; i < kChunk; ++i) out[i] = next++;
      CHECK(KavrelDll_WriteFifoI32(session, kHostToTarget, out, kChunk, 1000, NULL));
      CHECK(KavrelDll_ReadFifoI32(session, kTargetToHost, in, kChunk, 1000, &remaining));
      /* expected advances whether or not the sample matches, so a single lost sample makes the
         later ones count as wrong too. */
      for (i = 0; i < kChunk; ++i) wrong += in[i] != expected++;
    }
    elapsed = seconds() - start;
    printf("  %d samples written and read back in %d chunks, %lld wrong, %zu left over\n",
           kChunk * kChunks, kChunks, wrong, remaining);
    /* The time includes filling and checking the arrays. For 4194304 samples in 0.5 s this prints
       8.4 million samples/s and 34 MB/s. */
    printf("  %.1f ms, %.1f million samples/s, %.0f MB/s each way\n", elapsed * 1e3,
           kChunk * (double)kChunks / elapsed * 1e-6,
           kChunk * (double)kChunks * sizeof(int32_t) / elapsed * 1e-6);
    if (wrong != 0 || remaining != 0) {
      fprintf(stderr, "kavrel-demo: the loopback lost or changed samples\n");
      failed = 1;
      goto close;
    }
    {
      /* The loop has drained the FIFO, so a timeout is the expected result; the status is compared
         by hand instead of going through CHECK. */
      KavrelStatus timeout = KavrelDll_ReadFifoI32(session, kTargetToHost, in, 1, 10, &remaining);
      printf("  one more read with a 10 ms timeout: %d (%s)\n", (int)timeout, statusName(timeout));
      if (timeout != kStatusFifoTimeout) {
        failed = 1;
        goto close;
      }
    }
  }

  printf("\nInterrupts\n");
  {
    KavrelIrqContext context = NULL;
    uint32_t asserted = 0;
    /* Starts as timed out, so the test below passes only if the wait clears it. */
    KavrelBool timedOut = 1;
    CHECK(KavrelDll_ReserveIrqContext(session, &context));
    /* Fire is written before the wait starts, on the same thread, so the interrupt has to stay
       asserted until the wait sees it. */
    CHECK(KavrelDll_WriteBool(session, kFire, 1));
    CHECK(KavrelDll_WaitOnIrqs(session, context, kIrqDone, 1000, &asserted, &timedOut));
    printf("  Fire := 1, then waited: asserted 0x%x, timed out %u\n", (unsigned)asserted,
           (unsigned)timedOut);
    CHECK(KavrelDll_AcknowledgeIrqs(session, asserted));
    CHECK(KavrelDll_UnreserveIrqContext(session, context));
    if (asserted != kIrqDone || timedOut) {
      failed = 1;
      goto close;
    }
  }

close:
  /* Success and failure both arrive here. A failed close sets failed as well, which is why the
     flag is tested only afterwards. */
  if (check(KavrelDll_Close(session, 0), "KavrelDll_Close")) printf("\nClosed the session.\n");
  if (failed) return 1;
  printf("The demo ran without a failure.\n");
  return 0;
}
