/*
 * The status codes of the router of resource names: X(name, value, meaning), one
 * line each.
 *
 * This is the only list of them; tools and documentation read it. The codes lie in
 * -64150..-64199, a range no other table uses. Where the router means what a code
 * of the simulated target's table already tells (a configuration that cannot be
 * read, a recording served back that diverges), it reports that code.
 */
#ifndef KAVREL_PROVIDERS_PROVIDER_STATUS_CODES_H
#define KAVREL_PROVIDERS_PROVIDER_STATUS_CODES_H

#include <stddef.h>
#include <stdint.h>

/* clang-format off */
#define KAVREL_PROVIDERS_FOR_EACH_STATUS(X)                                                    \
  X(kProviderStatusDriverNotLoaded, -64150, "the driver's service library cannot be loaded, or lacks a function the router calls") \
  X(kProviderStatusDriverNotTrusted, -64151, "the driver's library lies outside the folders trusted for code, or anyone but its owner may change it") \
  X(kProviderStatusDriverHashMismatch, -64152, "the driver's library differs from the sha256 that the targets configuration pins") \
  X(kProviderStatusDriverNotPinned, -64153, "the targets configuration pins some of the driver's libraries, but not the one to be loaded")
/* clang-format on */

#define KAVREL_PROVIDERS_STATUS_ENUMERATOR_(name, value, meaning) name = value,
enum KavrelProviderStatusCode {
  KAVREL_PROVIDERS_FOR_EACH_STATUS(KAVREL_PROVIDERS_STATUS_ENUMERATOR_)
};
#undef KAVREL_PROVIDERS_STATUS_ENUMERATOR_

/* The name and the meaning of a code of the table above, or NULL for any other. */
#define KAVREL_PROVIDERS_STATUS_NAME_CASE_(name, value, meaning) \
  case value:                                                    \
    return #name;
#define KAVREL_PROVIDERS_STATUS_MEANING_CASE_(name, value, meaning) \
  case value:                                                       \
    return meaning;
static inline const char* KavrelProviderStatusName(int32_t status) {
  switch (status) { KAVREL_PROVIDERS_FOR_EACH_STATUS(KAVREL_PROVIDERS_STATUS_NAME_CASE_) }
  return NULL;
}
static inline const char* KavrelProviderStatusMeaning(int32_t status) {
  switch (status) { KAVREL_PROVIDERS_FOR_EACH_STATUS(KAVREL_PROVIDERS_STATUS_MEANING_CASE_) }
  return NULL;
}
#undef KAVREL_PROVIDERS_STATUS_NAME_CASE_
#undef KAVREL_PROVIDERS_STATUS_MEANING_CASE_

#endif /* KAVREL_PROVIDERS_PROVIDER_STATUS_CODES_H */
