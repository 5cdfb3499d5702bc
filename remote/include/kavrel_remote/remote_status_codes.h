/*
 * The status codes of the remote client and its target server: X(name, value,
 * meaning), one line each.
 *
 * This is the only list of them; tools and documentation read it. The client's own
 * codes lie in -64100..-64149, a range no other table uses. The four codes of the
 * server's refusals keep the numbers that clients have always seen (-64094,
 * -64097..-64099). A failure of the target on the server reaches the client with
 * the target's own code.
 */
#ifndef KAVREL_REMOTE_REMOTE_STATUS_CODES_H
#define KAVREL_REMOTE_REMOTE_STATUS_CODES_H

#include <stddef.h>
#include <stdint.h>

/* clang-format off */
#define KAVREL_REMOTE_FOR_EACH_STATUS(X)                                                       \
  /* the server's refusals */                                                                \
  X(kRemoteStatusServerNotAllowed, -64094, "the target server does not allow that target or bitfile path") \
  X(kRemoteStatusServerUnreachable, -64097, "the target server cannot be reached, or did not answer within the deadline") \
  X(kRemoteStatusServerVersionMismatch, -64098, "the target server and the client speak different protocol versions") \
  X(kRemoteStatusServerUnauthenticated, -64099, "the target server refused the client's token, or the connection is not secured") \
  /* the client's own */                                                                     \
  X(kRemoteStatusInvalidArgument, -64100, "the remote client found a required pointer NULL, an argument out of range, or a setting it cannot use") \
  X(kRemoteStatusOutOfMemory, -64101, "the remote client ran out of memory") \
  X(kRemoteStatusInternalError, -64102, "an unexpected failure inside the remote client, or a reply of the server that breaks the protocol") \
  X(kRemoteStatusBadName, -64103, "the resource name is not a remote target's: kavrel://HOST:PORT/NAME or kavrel+unix://PATH/NAME")
/* clang-format on */

#define KAVREL_REMOTE_STATUS_ENUMERATOR_(name, value, meaning) name = value,
enum KavrelRemoteStatusCode { KAVREL_REMOTE_FOR_EACH_STATUS(KAVREL_REMOTE_STATUS_ENUMERATOR_) };
#undef KAVREL_REMOTE_STATUS_ENUMERATOR_

/* The name and the meaning of a code of the table above, or NULL for any other. */
#define KAVREL_REMOTE_STATUS_NAME_CASE_(name, value, meaning) \
  case value:                                                 \
    return #name;
#define KAVREL_REMOTE_STATUS_MEANING_CASE_(name, value, meaning) \
  case value:                                                    \
    return meaning;
static inline const char* KavrelRemoteStatusName(int32_t status) {
  switch (status) { KAVREL_REMOTE_FOR_EACH_STATUS(KAVREL_REMOTE_STATUS_NAME_CASE_) }
  return NULL;
}
static inline const char* KavrelRemoteStatusMeaning(int32_t status) {
  switch (status) { KAVREL_REMOTE_FOR_EACH_STATUS(KAVREL_REMOTE_STATUS_MEANING_CASE_) }
  return NULL;
}
#undef KAVREL_REMOTE_STATUS_NAME_CASE_
#undef KAVREL_REMOTE_STATUS_MEANING_CASE_

#endif /* KAVREL_REMOTE_REMOTE_STATUS_CODES_H */
