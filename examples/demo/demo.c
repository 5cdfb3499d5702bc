/* The smallest host program: lists the status codes the library defines. */
#include <stdio.h>

#include "kavrel/kavrel.h"

int main(void) {
#define PRINT_STATUS(name, value, meaning) printf("%8d  %-28s %s\n", value, #name, meaning);
  KAVREL_FOR_EACH_STATUS(PRINT_STATUS)
#undef PRINT_STATUS
  return 0;
}
