/* Every output that the exports write through a caller's pointer is written with
 * exactly its declared width: a 32-bit count written as 64 bits overwrites the
 * caller's neighbouring variable. Each output points into a guarded zone whose
 * bytes around it must survive the call. Plain C against libKavrel.so and the
 * simulated target, as a client written from the header alone would call it. */
#include <kavrel/kavrel.h>
#include <stdio.h>
#include <string.h>

#define GUARD 16
#define ROOM 64
#define FILL 0xA5

static int failures = 0;
static union {
  unsigned char bytes[GUARD + ROOM + GUARD];
  double alignment;
} zone;

/* A fresh zone; the output goes at its middle. */
static void* output(void) {
  memset(zone.bytes, FILL, sizeof zone.bytes);
  return zone.bytes + GUARD;
}

/* Fails unless the call returned expected and wrote nothing outside width bytes
 * at the zone's middle, and (written) changed something inside them. */
static void expectWidth(const char* what, KavrelStatus expected, KavrelStatus status, size_t width,
                        int written) {
  size_t i;
  int changed = 0;
  if (status != expected) {
    fprintf(stderr, "%s: status %d, expected %d\n", what, (int)status, (int)expected);
    ++failures;
    return;
  }
  for (i = 0; i < sizeof zone.bytes; ++i) {
    const int inside = i >= GUARD && i < GUARD + width;
    if (!inside && zone.bytes[i] != FILL) {
      fprintf(stderr, "%s: byte %d beyond its %u-byte output was written\n", what, (int)i - GUARD,
              (unsigned)width);
      ++failures;
      return;
    }
    if (inside && zone.bytes[i] != FILL) changed = 1;
  }
  if (written && !changed) {
    fprintf(stderr, "%s: the output was not written\n", what);
    ++failures;
  }
}

static void expectStatus(const char* what, KavrelStatus expected, KavrelStatus status) {
  if (status != expected) {
    fprintf(stderr, "%s: status %d, expected %d\n", what, (int)status, (int)expected);
    ++failures;
  }
}

/* Offsets of full.json: Indicator<T> at 0x200 + 0x10 * (the type's place). */
#define READ_INDICATOR_(Name, CType)                                                 \
  expectWidth("KavrelDll_Read" #Name, kStatusSuccess,                                \
              KavrelDll_Read##Name(session, 0x200 + 0x10 * place, (CType*)output()), \
              sizeof(CType), 1);                                                     \
  ++place;

int main(void) {
  KavrelSession session = 0;
  KavrelSession child = 0;
  KavrelStatus status;
  unsigned place = 0;
  const char* names[] = {"widths:register:count"};
  const uint32_t values[] = {0x10};
  const int32_t flags[] = {1};
  int32_t index = -1;
  KavrelIrqContext context = NULL;

  status = KavrelDll_Open(KAVREL_SIM_TEST_BITFILES "/full.json", NULL, "sim0", 0, &session);
  if (status != kStatusSuccess) {
    fprintf(stderr, "open: %d\n", (int)status);
    return 1;
  }

  KAVREL_FOR_EACH_ELEMENT_TYPE(READ_INDICATOR_)

  expectWidth("KavrelDll_Open", kStatusSuccess,
              KavrelDll_Open(KAVREL_SIM_TEST_BITFILES "/full.json", NULL, "sim0", 0,
                             (KavrelSession*)output()),
              sizeof(KavrelSession), 1);
  KavrelDll_Close(*(KavrelSession*)(zone.bytes + GUARD), 0);

  expectWidth("KavrelDll_GetFpgaViState", kStatusSuccess,
              KavrelDll_GetFpgaViState(session, (uint32_t*)output()), 4, 1);
  expectWidth("KavrelDll_GetFifoPropertyU32", kStatusSuccess,
              KavrelDll_GetFifoPropertyU32(session, 0, 2 /* element size */, (uint32_t*)output()),
              4, 1);
  expectWidth("KavrelDll_GetFifoPropertyI32", kStatusSuccess,
              KavrelDll_GetFifoPropertyI32(session, 0, 2, (int32_t*)output()), 4, 1);
  expectStatus("KavrelDll_ReserveIrqContext", kStatusSuccess,
               KavrelDll_ReserveIrqContext(session, &context));
  expectWidth("KavrelDll_WaitOnIrqs (irqsAsserted)", kStatusIrqTimeout,
              KavrelDll_WaitOnIrqs(session, context, 1u << 7, 0, (uint32_t*)output(), NULL), 4, 1);
  expectWidth("KavrelDll_WaitOnIrqs (timedOut)", kStatusIrqTimeout,
              KavrelDll_WaitOnIrqs(session, context, 1u << 7, 0, NULL, (KavrelBool*)output()), 1,
              1);

  KavrelDll_UnreserveIrqContext(session, context);

  expectWidth("KavrelDll_GetResourceIndex", kStatusSuccess,
              KavrelDll_GetResourceIndex(names[0], (int32_t*)output()), 4, 1);
  index = *(int32_t*)(zone.bytes + GUARD);
  expectStatus("KavrelDll_AddResources", kStatusSuccess,
               KavrelDll_AddResources(session, names, values, flags, (uint32_t)1));
  expectWidth("KavrelDll_GetSessionIndexes (count)", kStatusSuccess,
              KavrelDll_GetSessionIndexes(session, &index, 1, (uint32_t*)output()), 4, 1);
  expectWidth("KavrelDll_GetSessionIndexes (count, array too small)", kStatusBufferTooSmall,
              KavrelDll_GetSessionIndexes(session, NULL, 0, (uint32_t*)output()), 4, 1);
  expectWidth("KavrelDll_GetSessionIndexes (indexes)", kStatusSuccess,
              KavrelDll_GetSessionIndexes(session, (int32_t*)output(), 1, NULL), 4, 1);
  expectWidth("KavrelDll_OpenResource", kStatusSuccess,
              KavrelDll_OpenResource(session, (uint32_t)index, index, (KavrelSession*)output()),
              sizeof(KavrelSession), 1);
  child = *(KavrelSession*)(zone.bytes + GUARD);
  if (child != 0) KavrelDll_Close(child, 0);
  KavrelDll_ReleaseResourceIndex(names[0]);

  KavrelDll_Close(session, 0);
  if (failures == 0) printf("every output kept to its width\n");
  return failures != 0;
}
