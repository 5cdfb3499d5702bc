/* The status-name lookups of the public header and of the simulated target's
 * header, from plain C99. The program links no library: the lookups are inline.
 * Each lookup knows its own table's codes, and only those. */
#include <stdio.h>
#include <string.h>

#include "kavrel/kavrel.h"
#include "kavrel_sim/sim_status_codes.h"

typedef const char* (*Lookup)(int32_t);

struct Case {
  const char* lookup_name;
  Lookup lookup;
  int32_t code;
  const char* expected; /* NULL: the code is not the lookup's */
};

static int failures = 0;

static void check(const struct Case* c) {
  const char* actual = c->lookup(c->code);
  int same = actual == NULL || c->expected == NULL ? actual == c->expected
                                                   : strcmp(actual, c->expected) == 0;
  if (!same) {
    fprintf(stderr, "%s(%d) is %s, expected %s\n", c->lookup_name, (int)c->code,
            actual != NULL ? actual : "NULL", c->expected != NULL ? c->expected : "NULL");
    ++failures;
  }
}

static const char* libraryName(int32_t code) {
  return KavrelStatusName(code);
}
static const char* libraryMeaning(int32_t code) {
  return KavrelStatusMeaning(code);
}
static const char* simName(int32_t code) {
  return KavrelSimStatusName(code);
}
static const char* simMeaning(int32_t code) {
  return KavrelSimStatusMeaning(code);
}

int main(void) {
  static const struct Case cases[] = {
      /* the first, an error, a warning and the last of the library's table */
      {"KavrelStatusName", libraryName, 0, "kStatusSuccess"},
      {"KavrelStatusName", libraryName, -63195, "kStatusInvalidSession"},
      {"KavrelStatusName", libraryName, 61003, "kStatusRunWarning"},
      {"KavrelStatusName", libraryName, 63186, "kStatusSessionTableGrown"},
      {"KavrelStatusMeaning", libraryMeaning, -63080, "the caller's array cannot hold all values"},
      /* codes the library does not own: a neighbour, a sim code, the extremes */
      {"KavrelStatusName", libraryName, -63194, NULL},
      {"KavrelStatusName", libraryName, -64013, NULL},
      {"KavrelStatusName", libraryName, INT32_MIN, NULL},
      {"KavrelStatusMeaning", libraryMeaning, INT32_MAX, NULL},
      /* the simulated target's table, first and last */
      {"KavrelSimStatusName", simName, -64000, "kSimStatusInvalidArgument"},
      {"KavrelSimStatusName", simName, -64092, "kSimStatusTraceWriteFailed"},
      {"KavrelSimStatusMeaning", simMeaning, -64013,
       "the resource name does not name a simulated target"},
      /* and not the library's codes, nor success, nor a gap in its range */
      {"KavrelSimStatusName", simName, -63195, NULL},
      {"KavrelSimStatusName", simName, 0, NULL},
      {"KavrelSimStatusMeaning", simMeaning, -64009, NULL},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) check(&cases[i]);
  if (failures == 0) printf("status name lookups passed\n");
  return failures == 0 ? 0 : 1;
}
