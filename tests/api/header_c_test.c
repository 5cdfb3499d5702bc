/* The public header used from plain C: it must compile as C99 with every warning
 * an error, and its typed families, generated from the element-type list, must
 * be callable from C. Before any session exists, a NULL required pointer gives
 * kStatusInvalidParameter and a call on a session gives kStatusInvalidSession. */
#include "kavrel/kavrel.h"

#include <stdio.h>

/* Counts failed checks instead of stopping at the first, so one run reports them all; main turns
   the count into the exit code. */
static int failures = 0;

/* The casts make the arguments match %d whatever integer type KavrelStatus is defined as. */
static void expect(const char* what, KavrelStatus expected, KavrelStatus actual) {
  if (expected != actual) {
    fprintf(stderr, "%s returned %d, expected %d\n", what, (int)actual, (int)expected);
    ++failures;
  }
}

/* The strings are joined by literal concatenation: for I64 the first becomes
   "KavrelDll_ReadI64(NULL)". The inner braces give each expansion its own value, so the macro can
   be repeated in one function. Both sides of the comparison use the same cast of 7, so it is exact
   for integer and floating types alike. The single write has no NULL check because it takes its
   value directly. */
#define CHECK_NULL_POINTERS_(Name, CType)                                       \
  expect("KavrelDll_Read" #Name "(NULL)", kStatusInvalidParameter,              \
         KavrelDll_Read##Name(0x10001u, 0u, NULL));                             \
  expect("KavrelDll_ReadArray" #Name "(NULL)", kStatusInvalidParameter,         \
         KavrelDll_ReadArray##Name(0x10001u, 0u, NULL, 1u));                    \
  expect("KavrelDll_WriteArray" #Name "(NULL)", kStatusInvalidParameter,        \
         KavrelDll_WriteArray##Name(0x10001u, 0u, NULL, 1u));                   \
  {                                                                             \
    CType value = (CType)7;                                                     \
    expect("KavrelDll_Read" #Name, kStatusInvalidSession,                       \
           KavrelDll_Read##Name(0x10001u, 0u, &value));                         \
    if (value != (CType)7) {                                                    \
      fprintf(stderr, "KavrelDll_Read" #Name " wrote its output on failure\n"); \
      ++failures;                                                               \
    }                                                                           \
    expect("KavrelDll_Write" #Name, kStatusInvalidSession,                      \
           KavrelDll_Write##Name(0x10001u, 0u, value));                         \
  }

int main(void) {
  /* Non-zero, so the check after the failed opens can see that the output was cleared. */
  KavrelSession session = 0x12345u;
  uint32_t state = 0;
  uint32_t count = 0;
  /* C needs the enum keyword before the tag, so this line also proves that the tag can be used
     from C. */
  enum KavrelStatusCode code = kStatusRunWarning;

  /* No semicolon follows, since the macro already expands to complete statements. */
  KAVREL_FOR_EACH_ELEMENT_TYPE(CHECK_NULL_POINTERS_)

  expect("KavrelDll_Open(NULL session)", kStatusInvalidParameter,
         KavrelDll_Open("image.bit", NULL, "RIO0", 0u, NULL));
  /* Now the session pointer is valid and the bitfile is missing, so the open has an output to
     clear before it refuses. */
  expect("KavrelDll_Open(NULL bitfile)", kStatusInvalidParameter,
         KavrelDll_Open(NULL, NULL, "RIO0", 0u, &session));
  if (session != 0u) {
    fprintf(stderr, "KavrelDll_Open left the session output set\n");
    ++failures;
  }
  /* With both the pointer and the session bad, the pointer is what gets reported. */
  expect("KavrelDll_GetFpgaViState(NULL)", kStatusInvalidParameter,
         KavrelDll_GetFpgaViState(0x10001u, NULL));
  expect("KavrelDll_GetFpgaViState", kStatusInvalidSession,
         KavrelDll_GetFpgaViState(0x10001u, &state));
  expect("KavrelDll_Close", kStatusInvalidSession, KavrelDll_Close(0x10001u, 0u));
  /* A NULL second argument with a zero after it is not refused as a parameter error; the session
     status comes back. */
  expect("KavrelDll_GetSessionIndexes", kStatusInvalidSession,
         KavrelDll_GetSessionIndexes(0x10001u, NULL, 0u, &count));
  /* Unlike the calls above, the NULL last argument does not give kStatusInvalidParameter here; the
     session status is returned. */
  expect("KavrelDll_OpenResource(NULL)", kStatusInvalidSession,
         KavrelDll_OpenResource(0x10001u, 0u, 0, NULL));
  /* Pins the number behind kStatusRunWarning, because callers may have it compiled in. */
  expect("enum constant", 61003, code);

  if (failures == 0) printf("C header checks passed\n");
  return failures == 0 ? 0 : 1;
}
