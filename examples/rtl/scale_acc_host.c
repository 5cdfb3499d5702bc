/*
 * kavrel-scale-acc: one host program for the scale-and-accumulate image, whether
 * its logic is the C model (scale_acc.json) or the RTL design (scale_acc_rtl.json):
 * the bitfile path is the only thing that differs.
 *
 * It sets Gain and Threshold, streams samples into Input while it takes the
 * running sums out of Output through acquired regions, waits for the CountReached
 * interrupt, and checks every sum and the Count and Sum indicators against its own
 * arithmetic. Every status is checked; the first failure ends the program.
 *   kavrel-scale-acc BITFILE [RESOURCE [SAMPLES]]
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"

/* The image's registers, FIFOs and interrupt. */
enum {
  kGain = 0,
  kCount = 4,
  kThreshold = 8,
  kSum = 16,
  kInput = 0,
  kOutput = 1,
  kIrqCountReached = 1u << 0,
  kChunk = 2048,
  kTimeoutMs = 10000
};

static const char* statusName(KavrelStatus code) {
#define SCALE_ACC_NAME_(name, value, meaning) \
  if (code == (value)) return #name;
  KAVREL_FOR_EACH_STATUS(SCALE_ACC_NAME_)
  KAVREL_SIM_FOR_EACH_STATUS(SCALE_ACC_NAME_)
#undef SCALE_ACC_NAME_
  return "a code of the driver";
}

static int check(KavrelStatus status, const char* call) {
  if (status >= 0) return 1;
  fprintf(stderr, "kavrel-scale-acc: %s failed with %d (%s)\n", call, (int)status,
          statusName(status));
  fprintf(stderr, "  %s\n", kavrelsim_lastErrorText());
  return 0;
}

#define CHECK(call) \
  if (!check((call), #call)) goto close

/* Samples the program can compute again: one series feeds Input, a second copy of
 * it gives the expected sums. */
static int32_t nextSample(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return (int32_t)(*seed >> 12) - (1 << 19);
}

int main(int argc, char** argv) {
  const char* bitfile = argc > 1 ? argv[1] : "scale_acc.json";
  const char* resource = argc > 2 ? argv[2] : "rtl0";
  const long total = argc > 3 ? atol(argv[3]) : 200000;
  const int32_t gain = -3;
  static int32_t samples[kChunk];
  KavrelSession session = 0;
  KavrelIrqContext context = NULL;
  int64_t expected = 0, sum = 0;
  uint32_t count = 0, asserted = 0;
  KavrelBool timedOut = 1;
  uint32_t sending = 2024, checking = 2024;
  long sent = 0, received = 0, wrong = 0;
  int failed = 1;

  printf("Kavrel scale-and-accumulate example\n  bitfile  %s\n  resource %s\n", bitfile, resource);
  if (total <= 0 || total > 100000000) {
    fprintf(stderr, "kavrel-scale-acc: SAMPLES must lie in 1..100000000\n");
    return 2;
  }
  if (!check(KavrelDll_Open(bitfile, NULL, resource, 0, &session), "KavrelDll_Open")) return 1;
  CHECK(KavrelDll_WriteI32(session, kGain, gain));
  CHECK(KavrelDll_WriteU32(session, kThreshold, (uint32_t)total));
  CHECK(KavrelDll_ReserveIrqContext(session, &context));
  CHECK(KavrelDll_StartFifo(session, kOutput));

  /* Each chunk of samples is written, then its sums are taken as they come. */
  while (received < total) {
    if (sent < total) {
      const long n = total - sent < kChunk ? total - sent : kChunk;
      long i;
      for (i = 0; i < n; ++i) samples[i] = nextSample(&sending);
      CHECK(KavrelDll_WriteFifoI32(session, kInput, samples, (size_t)n, kTimeoutMs, NULL));
      sent += n;
    }
    while (received < sent) {
      int64_t* sums = NULL;
      size_t got = 0, i;
      CHECK(KavrelDll_AcquireFifoReadElementsI64(session, kOutput, &sums, (size_t)(sent - received),
                                                 kTimeoutMs, &got, NULL));
      for (i = 0; i < got; ++i) {
        expected += (int64_t)nextSample(&checking) * gain;
        wrong += sums[i] != expected;
      }
      CHECK(KavrelDll_ReleaseFifoElements(session, kOutput, got));
      received += (long)got;
    }
  }
  printf("  %ld samples in, %ld sums out, %ld wrong\n", sent, received, wrong);

  CHECK(KavrelDll_WaitOnIrqs(session, context, kIrqCountReached, kTimeoutMs, &asserted, &timedOut));
  if (timedOut) {
    fprintf(stderr, "kavrel-scale-acc: no CountReached interrupt\n");
    goto close;
  }
  CHECK(KavrelDll_AcknowledgeIrqs(session, asserted));
  CHECK(KavrelDll_ReadU32(session, kCount, &count));
  CHECK(KavrelDll_ReadI64(session, kSum, &sum));
  printf("  CountReached raised; Count %u, Sum %lld (expected %lld)\n", (unsigned)count,
         (long long)sum, (long long)expected);
  if (wrong != 0 || count != (uint32_t)total || sum != expected) {
    fprintf(stderr, "kavrel-scale-acc: the image's sums or indicators are wrong\n");
    goto close;
  }
  CHECK(KavrelDll_UnreserveIrqContext(session, context));
  failed = 0;

close:
  if (!check(KavrelDll_Close(session, 0), "KavrelDll_Close")) failed = 1;
  if (failed) return 1;
  printf("Closed the session. The scale-and-accumulate example ran without a failure.\n");
  return 0;
}
