/*
 * Kavrel: a C interface to FPGA targets.
 *
 * Conventions
 *  1. Every function returns a KavrelStatus: 0 is success, a negative value is an
 *     error, a positive value is a warning. A function that returns a warning has
 *     done its work and written its outputs. The codes the library itself produces
 *     are listed in KAVREL_FOR_EACH_STATUS below; every other code comes from the
 *     target's driver (or the simulated target) and is passed on unchanged.
 *  2. A session is a 32-bit handle: slot index in bits 31-16, tag in bits 11-0 and
 *     the resource flag in bit 14 (registers and FIFOs are then addressed by
 *     resource index, see KavrelDll_AddResources). A closed or stale handle gives
 *     kStatusInvalidSession; no handle is ever trusted as a pointer.
 *  3. Required output pointers that are NULL give kStatusInvalidParameter before
 *     anything else happens. Outputs are written on success; on failure each family
 *     clears them as documented beside it (docs/api.md).
 *  4. Pointers marked "may be NULL" are optional outputs.
 *  5. Any number of threads may call any function on any session at once. Close,
 *     Download and AddResources wait until calls already running on that session
 *     have returned; a call blocked in the target (an interrupt wait, a FIFO
 *     transfer) therefore delays a Close of its session until it returns.
 *  6. The library never hands memory to the caller to free. Pointers it returns
 *     (bitfile contents, resource names, acquired FIFO regions) stay owned by the
 *     session or the resource registry, for the lifetime documented beside them.
 *  7. Until the first KavrelDll_Open (or resource-index call), every function that
 *     takes a session returns kStatusInvalidSession.
 */
#ifndef KAVREL_KAVREL_H
#define KAVREL_KAVREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KAVREL_BEGIN_DECLS extern "C" {
#define KAVREL_END_DECLS }
#else
#define KAVREL_BEGIN_DECLS
#define KAVREL_END_DECLS
#endif

#if defined(_WIN32)
#define KAVREL_API __declspec(dllimport)
#elif defined(__GNUC__)
#define KAVREL_API __attribute__((visibility("default")))
#else
#define KAVREL_API
#endif

typedef int32_t KavrelStatus;  /* 0 success, negative error, positive warning */
typedef uint32_t KavrelSession; /* session handle, see convention 2 */
typedef uint8_t KavrelBool;     /* 0 or 1, one byte in both directions */
typedef void* KavrelIrqContext; /* opaque; the library hands out the value 1 */

/*
 * The eleven element types of registers and FIFOs: X(Name, C type), in the order
 * the target's driver lays out its typed operations. Every typed family of
 * functions below is generated from this one list.
 */
#define KAVREL_FOR_EACH_ELEMENT_TYPE(X) \
  X(Bool, KavrelBool)                   \
  X(U8, uint8_t)                        \
  X(U16, uint16_t)                      \
  X(U32, uint32_t)                      \
  X(U64, uint64_t)                      \
  X(I8, int8_t)                         \
  X(I16, int16_t)                       \
  X(I32, int32_t)                       \
  X(I64, int64_t)                       \
  X(Sgl, float)                         \
  X(Dbl, double)

/* FIFO property value types: X(Suffix, C type, type code passed to the driver). */
#define KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(X) \
  X(I32, int32_t, 3)                          \
  X(U32, uint32_t, 1)                         \
  X(I64, int64_t, 4)                          \
  X(U64, uint64_t, 2)                         \
  X(Ptr, void*, 0)

/* Status codes the library produces or tests: X(name, value, meaning). */
#define KAVREL_FOR_EACH_STATUS(X)                                                            \
  X(kStatusSuccess, 0, "the call succeeded")                                                 \
  X(kStatusFifoTimeout, -50400, "a FIFO read, write or acquire timed out")                  \
  X(kStatusOutOfMemory, -52000, "not enough memory")                                         \
  X(kStatusInternalError, -52003, "an unexpected internal failure, or an unknown resource")  \
  X(kStatusTypeMismatch, -52004, "a value of an unexpected type (bad cast)")                 \
  X(kStatusInvalidParameter, -52005, "a required pointer is NULL or an argument is invalid") \
  X(kStatusSystemError, -52008, "an operating-system primitive failed")                      \
  X(kStatusResourcePrefixShared, -61205,                                                     \
    "the resource is not in this session, and another registered resource shares the "      \
    "first two parts of its name")                                                           \
  X(kStatusResourceNotInSession, -61206, "the resource index is not in the session's list") \
  X(kStatusOpenFallbackA, -63038, "the device enumerator cannot open the target; the "     \
                                  "server is tried")                                         \
  X(kStatusOpenFallbackB, -63040, "the device enumerator does not serve the resource; the " \
                                  "server is tried")                                         \
  X(kStatusOpenFallbackC, -63044, "the resource belongs to the server; its result is "     \
                                  "reported")                                                \
  X(kStatusBufferTooSmall, -63080, "the caller's array cannot hold all values")             \
  X(kStatusNotSupported, -63193, "the session's interface version lacks the operation")     \
  X(kStatusInvalidSession, -63195, "the handle names no open session, or none was opened")   \
  X(kStatusSessionTableFull, -63198, "the session table cannot grow to the handle's slot")   \
  X(kStatusRunWarning, 61003, "run: the image was already running")                         \
  X(kStatusIrqTimeout, 61060, "the interrupt wait timed out")                               \
  X(kStatusSessionTableGrown, 63186, "the new session lies beyond the table's first block")

#define KAVREL_STATUS_ENUMERATOR_(name, value, meaning) name = value,
enum KavrelStatusCode { KAVREL_FOR_EACH_STATUS(KAVREL_STATUS_ENUMERATOR_) };
#undef KAVREL_STATUS_ENUMERATOR_

/*
 * The name ("kStatusInvalidSession") and the meaning of a status code of the table
 * above, or NULL for a code the library does not own: such a code comes from the
 * target's driver (the simulated target has KavrelSimStatusName for its own). Both
 * are inline, so a program can print them without linking anything more.
 */
#define KAVREL_STATUS_NAME_CASE_(name, value, meaning) \
  case value:                                          \
    return #name;
#define KAVREL_STATUS_MEANING_CASE_(name, value, meaning) \
  case value:                                             \
    return meaning;
static inline const char* KavrelStatusName(KavrelStatus status) {
  switch (status) { KAVREL_FOR_EACH_STATUS(KAVREL_STATUS_NAME_CASE_) }
  return NULL;
}
static inline const char* KavrelStatusMeaning(KavrelStatus status) {
  switch (status) { KAVREL_FOR_EACH_STATUS(KAVREL_STATUS_MEANING_CASE_) }
  return NULL;
}
#undef KAVREL_STATUS_NAME_CASE_
#undef KAVREL_STATUS_MEANING_CASE_

KAVREL_BEGIN_DECLS

/* ---- Session lifecycle ------------------------------------------------------- */

/* Opens a session on the target named by resource with the image of bitfile.
 * signature may be NULL. *session is 0 on failure. Warning kStatusSessionTableGrown
 * tells that the session lives beyond the table's first block; it is usable. */
KAVREL_API KavrelStatus KavrelDll_Open(const char* bitfile, const char* signature,
                                       const char* resource, uint32_t attribute,
                                       KavrelSession* session);
/* Closes the session; the handle is dead afterwards even when the close fails. */
KAVREL_API KavrelStatus KavrelDll_Close(KavrelSession session, uint32_t attribute);
/* Downloads the image; a failure that loses the session leaves the handle dead. */
KAVREL_API KavrelStatus KavrelDll_Download(KavrelSession session);
/* Warning kStatusRunWarning when the image was already running. */
KAVREL_API KavrelStatus KavrelDll_Run(KavrelSession session, uint32_t attribute);
KAVREL_API KavrelStatus KavrelDll_Abort(KavrelSession session);
KAVREL_API KavrelStatus KavrelDll_Reset(KavrelSession session);
/* Nothing is written on failure. */
KAVREL_API KavrelStatus KavrelDll_GetFpgaViState(KavrelSession session, uint32_t* state);

/* ---- Registers ----------------------------------------------------------------
 * With a plain handle a register argument holds the offset in bits 0-30 and a flag
 * in bit 31; with a resource-flagged handle it is a resource index. value and array
 * are required. A failed read leaves *value unchanged. */
#define KAVREL_DECLARE_REGISTER_FUNCTIONS_(Name, CType)                                         \
  KAVREL_API KavrelStatus KavrelDll_Read##Name(KavrelSession session, uint32_t indicator,       \
                                               CType* value);                                   \
  KAVREL_API KavrelStatus KavrelDll_Write##Name(KavrelSession session, uint32_t control,        \
                                                CType value);                                   \
  KAVREL_API KavrelStatus KavrelDll_ReadArray##Name(KavrelSession session, uint32_t indicator,  \
                                                    CType* array, size_t size);                 \
  KAVREL_API KavrelStatus KavrelDll_WriteArray##Name(KavrelSession session, uint32_t control,   \
                                                     const CType* array, size_t size);
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_DECLARE_REGISTER_FUNCTIONS_)
#undef KAVREL_DECLARE_REGISTER_FUNCTIONS_

/* ---- Interrupts ---------------------------------------------------------------- */

/* context may be NULL; on success it receives the value 1. */
KAVREL_API KavrelStatus KavrelDll_ReserveIrqContext(KavrelSession session,
                                                    KavrelIrqContext* context);
KAVREL_API KavrelStatus KavrelDll_UnreserveIrqContext(KavrelSession session,
                                                      KavrelIrqContext context);
/* irqsAsserted and timedOut may each be NULL, not both. Both are written after the
 * wait whatever happened, and zeroed on failure. A timeout without error gives the
 * warning kStatusIrqTimeout. */
KAVREL_API KavrelStatus KavrelDll_WaitOnIrqs(KavrelSession session, KavrelIrqContext context,
                                             uint32_t irqs, uint32_t timeout,
                                             uint32_t* irqsAsserted, KavrelBool* timedOut);
KAVREL_API KavrelStatus KavrelDll_AcknowledgeIrqs(KavrelSession session, uint32_t irqs);

/* ---- FIFO configuration and control ---------------------------------------------
 * A FIFO argument passes unchanged with a plain handle (top bit included) and is a
 * resource index with a resource-flagged handle. */
KAVREL_API KavrelStatus KavrelDll_ConfigureFifo(KavrelSession session, uint32_t fifo,
                                                size_t requestedDepth);
/* actualDepth may be NULL; it receives 0 on failure. */
KAVREL_API KavrelStatus KavrelDll_ConfigureFifo2(KavrelSession session, uint32_t fifo,
                                                 size_t requestedDepth, size_t* actualDepth);
KAVREL_API KavrelStatus KavrelDll_StartFifo(KavrelSession session, uint32_t fifo);
KAVREL_API KavrelStatus KavrelDll_StopFifo(KavrelSession session, uint32_t fifo);
KAVREL_API KavrelStatus KavrelDll_CommitFifoConfiguration(KavrelSession session,
                                                          uint32_t fifo);
#define KAVREL_DECLARE_FIFO_PROPERTY_FUNCTIONS_(Suffix, CType, code)                     \
  KAVREL_API KavrelStatus KavrelDll_GetFifoProperty##Suffix(                             \
      KavrelSession session, uint32_t fifo, uint32_t property, CType* value);            \
  KAVREL_API KavrelStatus KavrelDll_SetFifoProperty##Suffix(                             \
      KavrelSession session, uint32_t fifo, uint32_t property, CType value);
KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_DECLARE_FIFO_PROPERTY_FUNCTIONS_)
#undef KAVREL_DECLARE_FIFO_PROPERTY_FUNCTIONS_

/* ---- FIFO data ---------------------------------------------------------------------
 * data, elements and elementsAcquired are required; elementsRemaining may be NULL.
 * A timeout gives kStatusFifoTimeout and keeps elementsRemaining as the target left
 * it; other failures zero it. A failed acquire gives *elements NULL and
 * *elementsAcquired 0. Acquired regions are given back with
 * KavrelDll_ReleaseFifoElements. */
#define KAVREL_DECLARE_FIFO_DATA_FUNCTIONS_(Name, CType)                                    \
  KAVREL_API KavrelStatus KavrelDll_ReadFifo##Name(KavrelSession session, uint32_t fifo,    \
                                                   CType* data, size_t number,              \
                                                   uint32_t timeout,                        \
                                                   size_t* elementsRemaining);              \
  KAVREL_API KavrelStatus KavrelDll_WriteFifo##Name(KavrelSession session, uint32_t fifo,   \
                                                    const CType* data, size_t number,       \
                                                    uint32_t timeout,                       \
                                                    size_t* elementsRemaining);             \
  KAVREL_API KavrelStatus KavrelDll_AcquireFifoReadElements##Name(                          \
      KavrelSession session, uint32_t fifo, CType** elements, size_t elementsRequested,     \
      uint32_t timeout, size_t* elementsAcquired, size_t* elementsRemaining);               \
  KAVREL_API KavrelStatus KavrelDll_AcquireFifoWriteElements##Name(                         \
      KavrelSession session, uint32_t fifo, CType** elements, size_t elementsRequested,     \
      uint32_t timeout, size_t* elementsAcquired, size_t* elementsRemaining);
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_DECLARE_FIFO_DATA_FUNCTIONS_)
#undef KAVREL_DECLARE_FIFO_DATA_FUNCTIONS_

/* Composite elements of elementSize bytes each; interface version 3 and later. The
 * three 32-bit values elementSize, number (or elementsRequested) and timeout pass
 * to the driver unchanged and in this order. */
KAVREL_API KavrelStatus KavrelDll_ReadFifoComposite(KavrelSession session, uint32_t fifo,
                                                    void* data, uint32_t elementSize,
                                                    uint32_t number, uint32_t timeout,
                                                    size_t* elementsRemaining);
KAVREL_API KavrelStatus KavrelDll_WriteFifoComposite(KavrelSession session, uint32_t fifo,
                                                     const void* data, uint32_t elementSize,
                                                     uint32_t number, uint32_t timeout,
                                                     size_t* elementsRemaining);
KAVREL_API KavrelStatus KavrelDll_AcquireFifoReadElementsComposite(
    KavrelSession session, uint32_t fifo, void** elements, uint32_t elementSize,
    uint32_t elementsRequested, uint32_t timeout, size_t* elementsAcquired,
    size_t* elementsRemaining);
KAVREL_API KavrelStatus KavrelDll_AcquireFifoWriteElementsComposite(
    KavrelSession session, uint32_t fifo, void** elements, uint32_t elementSize,
    uint32_t elementsRequested, uint32_t timeout, size_t* elementsAcquired,
    size_t* elementsRemaining);
KAVREL_API KavrelStatus KavrelDll_ReleaseFifoElements(KavrelSession session, uint32_t fifo,
                                                      size_t elements);

/* ---- Bitfile and private queries ------------------------------------------------ */

/* endpoint is required and receives 0 on failure. */
KAVREL_API KavrelStatus KavrelDll_GetPeerToPeerFifoEndpoint(KavrelSession session,
                                                            uint32_t fifo, uint32_t* endpoint);
/* *contents receives the bitfile text, owned by the session (valid until Close);
 * NULL on failure. */
KAVREL_API KavrelStatus KavrelDll_GetBitfileContents(KavrelSession session,
                                                     const char** contents);
/* first and second are required; on failure *second is 0. Their meaning is the
 * target driver's (docs/simulated-target.md for the simulated target). */
KAVREL_API KavrelStatus KavrelDll_GetBitfileWithoutBitstream(KavrelSession session,
                                                             void* first, uint32_t* second);
/* first and second are required; nothing is written on failure. */
KAVREL_API KavrelStatus KavrelDll_GetBitfileSignature(KavrelSession session, void* first,
                                                      void* second);
/* The values pass to the driver unchanged. */
KAVREL_API KavrelStatus KavrelDll_FindRegisterPrivate(KavrelSession session, uintptr_t a,
                                                      uintptr_t b, uintptr_t c);
KAVREL_API KavrelStatus KavrelDll_FindFifoPrivate(KavrelSession session, uintptr_t a,
                                                  uintptr_t b, uintptr_t c);
KAVREL_API KavrelStatus KavrelDll_ClientFunctionCall(KavrelSession session, uintptr_t a,
                                                     uintptr_t b, uintptr_t c, uintptr_t d,
                                                     uintptr_t e, uintptr_t f);

/* ---- Resources ------------------------------------------------------------------- */

/* The process-wide index of a resource name, with one more holder; -1 on failure. */
KAVREL_API KavrelStatus KavrelDll_GetResourceIndex(const char* name, int32_t* index);
/* One holder fewer; releasing a name that is not registered succeeds. */
KAVREL_API KavrelStatus KavrelDll_ReleaseResourceIndex(const char* name);
/* *name points at the registry's copy, valid while the name has a holder; do not
 * free it. NULL on failure. */
KAVREL_API KavrelStatus KavrelDll_GetResourceName(int32_t index, const char** name);
/* Attaches count resources to the session: names[i] stands for values[i] (register
 * offset or FIFO number) with the register flag flags[i]. */
KAVREL_API KavrelStatus KavrelDll_AddResources(KavrelSession session, const char* const* names,
                                               const uint32_t* values, const int32_t* flags,
                                               uint32_t count);
/* size is the number of entries of indexes. count may be NULL; it points at a
 * 32-bit value that receives the number of indexes even when the call fails.
 * A size below that number gives kStatusBufferTooSmall; otherwise indexes is
 * required. On failure indexes[0..size-1] read -1. */
KAVREL_API KavrelStatus KavrelDll_GetSessionIndexes(KavrelSession session, int32_t* indexes,
                                                    size_t size, uint32_t* count);
/* Opens a further session on parent's target whose single resource nameIndex stands
 * for parent's translation of resource. *session is 0 on failure. */
KAVREL_API KavrelStatus KavrelDll_OpenResource(KavrelSession parent, uint32_t resource,
                                               int32_t nameIndex, KavrelSession* session);

KAVREL_END_DECLS

#endif /* KAVREL_KAVREL_H */
