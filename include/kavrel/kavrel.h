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

/* On Windows a program that links Kavrel.dll imports its functions; the DLL's own
 * build defines KAVREL_BUILDING_DLL to export them, and code linked with the
 * library's objects directly (a static use) defines KAVREL_STATIC. The calling
 * convention is the C default, written out so that a caller whose compiler
 * defaults to another one still calls the functions of Kavrel.def correctly. */
#if defined(_WIN32)
#if defined(KAVREL_BUILDING_DLL)
#define KAVREL_API __declspec(dllexport)
#elif defined(KAVREL_STATIC)
#define KAVREL_API
#else
#define KAVREL_API __declspec(dllimport)
#endif
#define KAVREL_CALL __cdecl
#elif defined(__GNUC__)
#define KAVREL_API __attribute__((visibility("default")))
#define KAVREL_CALL
#else
#define KAVREL_API
#define KAVREL_CALL
#endif

typedef int32_t KavrelStatus;   /* 0 success, negative error, positive warning */
typedef uint32_t KavrelSession; /* session handle, see convention 2 */
typedef uint8_t KavrelBool;     /* 0 or 1, one byte in both directions */
typedef void* KavrelIrqContext; /* opaque; the library hands out the value 1 */

/*
 * The eleven element types of registers and FIFOs: X(Name, C type), in the order
 * the target's driver lays out its typed operations. Every typed family of
 * functions below is generated from this one list.
 */
#define KAVREL_FOR_EACH_ELEMENT_TYPE(X) KAVREL_ELEMENT_TYPES_(KAVREL_APPLY_TYPE_, X)

/* FIFO property value types: X(Suffix, C type, type code passed to the driver). */
#define KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(X) KAVREL_FIFO_PROPERTY_TYPES_(KAVREL_APPLY_PROPERTY_, X)

/* The two lists themselves, as F(X, ...): the function list below expands its typed
 * families over them and hands each family its X, which the plain forms above
 * cannot carry. */
#define KAVREL_ELEMENT_TYPES_(F, X) \
  F(X, Bool, KavrelBool)            \
  F(X, U8, uint8_t)                 \
  F(X, U16, uint16_t)               \
  F(X, U32, uint32_t)               \
  F(X, U64, uint64_t)               \
  F(X, I8, int8_t)                  \
  F(X, I16, int16_t)                \
  F(X, I32, int32_t)                \
  F(X, I64, int64_t)                \
  F(X, Sgl, float)                  \
  F(X, Dbl, double)
#define KAVREL_FIFO_PROPERTY_TYPES_(F, X) \
  F(X, I32, int32_t, 3)                   \
  F(X, U32, uint32_t, 1)                  \
  F(X, I64, int64_t, 4)                   \
  F(X, U64, uint64_t, 2)                  \
  F(X, Ptr, void*, 0)
#define KAVREL_APPLY_TYPE_(X, Name, CType) X(Name, CType)
#define KAVREL_APPLY_PROPERTY_(X, Suffix, CType, code) X(Suffix, CType, code)

/* Status codes the library produces or tests: X(name, value, meaning). */
#define KAVREL_FOR_EACH_STATUS(X)                                                            \
  X(kStatusSuccess, 0, "the call succeeded")                                                 \
  X(kStatusFifoTimeout, -50400, "a FIFO read, write or acquire timed out")                   \
  X(kStatusOutOfMemory, -52000, "not enough memory")                                         \
  X(kStatusInternalError, -52003, "an unexpected internal failure, or an unknown resource")  \
  X(kStatusTypeMismatch, -52004, "a value of an unexpected type (bad cast)")                 \
  X(kStatusInvalidParameter, -52005, "a required pointer is NULL or an argument is invalid") \
  X(kStatusSystemError, -52008, "an operating-system primitive failed")                      \
  X(kStatusResourcePrefixShared, -61205,                                                     \
    "the resource is not in this session, and another registered resource shares the "       \
    "first two parts of its name")                                                           \
  X(kStatusResourceNotInSession, -61206, "the resource index is not in the session's list")  \
  X(kStatusOpenFallbackA, -63038,                                                            \
    "the device enumerator cannot open the target; the "                                     \
    "server is tried")                                                                       \
  X(kStatusOpenFallbackB, -63040,                                                            \
    "the device enumerator does not serve the resource; the "                                \
    "server is tried")                                                                       \
  X(kStatusOpenFallbackC, -63044,                                                            \
    "the resource belongs to the server; its result is "                                     \
    "reported")                                                                              \
  X(kStatusBufferTooSmall, -63080, "the caller's array cannot hold all values")              \
  X(kStatusNotSupported, -63193, "the session's interface version lacks the operation")      \
  X(kStatusInvalidSession, -63195, "the handle names no open session, or none was opened")   \
  X(kStatusSessionTableFull, -63198, "the session table cannot grow to the handle's slot")   \
  X(kStatusRunWarning, 61003, "run: the image was already running")                          \
  X(kStatusIrqTimeout, 61060, "the interrupt wait timed out")                                \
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

/*
 * Every function of the library: X(Family, Name, (parameters)) stands for
 * KavrelStatus KavrelDll_<Name>(parameters). The families are Lifecycle,
 * Registers, Interrupts, FifoControl, FifoData, Bitfile and Resources; the typed
 * members come from the element-type and property-type lists. The declarations
 * below are generated from this list, and so are the tests' list of exports and
 * the Python package's declarations: a new function is one more row here.
 */
/* clang-format off */
#define KAVREL_FOR_EACH_FUNCTION(X)                                                                \
  /* ---- Session lifecycle */                                                                     \
  /* Opens a session on the target named by resource with the image of bitfile. */                 \
  /* signature may be NULL. *session is 0 on failure. Warning kStatusSessionTableGrown */          \
  /* tells that the session lives beyond the table's first block; it is usable. */                 \
  X(Lifecycle, Open,                                                                               \
    (const char* bitfile, const char* signature, const char* resource, uint32_t attribute,         \
     KavrelSession* session))                                                                      \
  /* Closes the session; the handle is dead afterwards even when the close fails. */               \
  X(Lifecycle, Close, (KavrelSession session, uint32_t attribute))                                 \
  /* Downloads the image; a failure that loses the session leaves the handle dead. */              \
  X(Lifecycle, Download, (KavrelSession session))                                                  \
  /* Warning kStatusRunWarning when the image was already running. */                              \
  X(Lifecycle, Run, (KavrelSession session, uint32_t attribute))                                   \
  X(Lifecycle, Abort, (KavrelSession session))                                                     \
  X(Lifecycle, Reset, (KavrelSession session))                                                     \
  /* Nothing is written on failure. */                                                             \
  X(Lifecycle, GetFpgaViState, (KavrelSession session, uint32_t* state))                           \
                                                                                                   \
  /* ---- Registers */                                                                             \
  KAVREL_ELEMENT_TYPES_(KAVREL_REGISTER_FUNCTIONS_, X)                                             \
                                                                                                   \
  /* ---- Interrupts */                                                                            \
  /* context may be NULL; on success it receives the value 1. */                                   \
  X(Interrupts, ReserveIrqContext, (KavrelSession session, KavrelIrqContext* context))             \
  X(Interrupts, UnreserveIrqContext, (KavrelSession session, KavrelIrqContext context))            \
  /* irqsAsserted and timedOut may each be NULL, not both. Both are written after the */           \
  /* wait whatever happened, and zeroed on failure. A timeout without error gives the */           \
  /* warning kStatusIrqTimeout. */                                                                 \
  X(Interrupts, WaitOnIrqs,                                                                        \
    (KavrelSession session, KavrelIrqContext context, uint32_t irqs, uint32_t timeout,             \
     uint32_t* irqsAsserted, KavrelBool* timedOut))                                                \
  X(Interrupts, AcknowledgeIrqs, (KavrelSession session, uint32_t irqs))                           \
                                                                                                   \
  /* ---- FIFO configuration and control */                                                        \
  /* A FIFO argument passes unchanged with a plain handle (top bit included) and is a */           \
  /* resource index with a resource-flagged handle. */                                             \
  X(FifoControl, ConfigureFifo, (KavrelSession session, uint32_t fifo, size_t requestedDepth))     \
  /* actualDepth may be NULL; it receives 0 on failure. */                                         \
  X(FifoControl, ConfigureFifo2,                                                                   \
    (KavrelSession session, uint32_t fifo, size_t requestedDepth, size_t* actualDepth))            \
  X(FifoControl, StartFifo, (KavrelSession session, uint32_t fifo))                                \
  X(FifoControl, StopFifo, (KavrelSession session, uint32_t fifo))                                 \
  X(FifoControl, CommitFifoConfiguration, (KavrelSession session, uint32_t fifo))                  \
  KAVREL_FIFO_PROPERTY_TYPES_(KAVREL_FIFO_PROPERTY_FUNCTIONS_, X)                                  \
                                                                                                   \
  /* ---- FIFO data */                                                                             \
  KAVREL_ELEMENT_TYPES_(KAVREL_FIFO_DATA_FUNCTIONS_, X)                                            \
  /* Composite elements of elementSize bytes each; interface version 3 and later. The */           \
  /* three 32-bit values elementSize, number (or elementsRequested) and timeout pass */            \
  /* to the driver unchanged and in this order. */                                                 \
  X(FifoData, ReadFifoComposite,                                                                   \
    (KavrelSession session, uint32_t fifo, void* data, uint32_t elementSize, uint32_t number,      \
     uint32_t timeout, size_t* elementsRemaining))                                                 \
  X(FifoData, WriteFifoComposite,                                                                  \
    (KavrelSession session, uint32_t fifo, const void* data, uint32_t elementSize,                 \
     uint32_t number, uint32_t timeout, size_t* elementsRemaining))                                \
  X(FifoData, AcquireFifoReadElementsComposite,                                                    \
    (KavrelSession session, uint32_t fifo, void** elements, uint32_t elementSize,                  \
     uint32_t elementsRequested, uint32_t timeout, size_t* elementsAcquired,                       \
     size_t* elementsRemaining))                                                                   \
  X(FifoData, AcquireFifoWriteElementsComposite,                                                   \
    (KavrelSession session, uint32_t fifo, void** elements, uint32_t elementSize,                  \
     uint32_t elementsRequested, uint32_t timeout, size_t* elementsAcquired,                       \
     size_t* elementsRemaining))                                                                   \
  X(FifoData, ReleaseFifoElements, (KavrelSession session, uint32_t fifo, size_t elements))        \
                                                                                                   \
  /* ---- Bitfile and private queries */                                                           \
  /* endpoint is required and receives 0 on failure. */                                            \
  X(Bitfile, GetPeerToPeerFifoEndpoint,                                                            \
    (KavrelSession session, uint32_t fifo, uint32_t* endpoint))                                    \
  /* *contents receives the bitfile text, owned by the session (valid until Close); */             \
  /* NULL on failure. */                                                                           \
  X(Bitfile, GetBitfileContents, (KavrelSession session, const char** contents))                   \
  /* first and second are required; on failure *second is 0. Their meaning is the */               \
  /* target driver's (docs/simulated-target.md for the simulated target). */                       \
  X(Bitfile, GetBitfileWithoutBitstream, (KavrelSession session, void* first, uint32_t* second))   \
  /* first and second are required; nothing is written on failure. */                              \
  X(Bitfile, GetBitfileSignature, (KavrelSession session, void* first, void* second))              \
  /* The values pass to the driver unchanged. */                                                   \
  X(Bitfile, FindRegisterPrivate, (KavrelSession session, uintptr_t a, uintptr_t b, uintptr_t c))  \
  X(Bitfile, FindFifoPrivate, (KavrelSession session, uintptr_t a, uintptr_t b, uintptr_t c))      \
  X(Bitfile, ClientFunctionCall,                                                                   \
    (KavrelSession session, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,       \
     uintptr_t f))                                                                                 \
                                                                                                   \
  /* ---- Resources */                                                                             \
  /* The process-wide index of a resource name, with one more holder; -1 on failure. */            \
  X(Resources, GetResourceIndex, (const char* name, int32_t* index))                               \
  /* One holder fewer; releasing a name that is not registered succeeds. */                        \
  X(Resources, ReleaseResourceIndex, (const char* name))                                           \
  /* *name points at the registry's copy, valid while the name has a holder; do not */             \
  /* free it. NULL on failure. */                                                                  \
  X(Resources, GetResourceName, (int32_t index, const char** name))                                \
  /* Attaches count resources to the session: names[i] stands for values[i] (register */           \
  /* offset or FIFO number) with the register flag flags[i]. */                                    \
  X(Resources, AddResources,                                                                       \
    (KavrelSession session, const char* const* names, const uint32_t* values,                      \
     const int32_t* flags, uint32_t count))                                                        \
  /* size is the number of entries of indexes. count may be NULL; it points at a */                \
  /* 32-bit value that receives the number of indexes even when the call fails. */                 \
  /* A size below that number gives kStatusBufferTooSmall; otherwise indexes is */                 \
  /* required. On failure indexes[0..size-1] read -1. */                                           \
  X(Resources, GetSessionIndexes,                                                                  \
    (KavrelSession session, int32_t* indexes, size_t size, uint32_t* count))                       \
  /* Opens a further session on parent's target whose single resource nameIndex stands */          \
  /* for parent's translation of resource. *session is 0 on failure. */                            \
  X(Resources, OpenResource,                                                                       \
    (KavrelSession parent, uint32_t resource, int32_t nameIndex, KavrelSession* session))

/* Registers of one element type. With a plain handle a register argument holds the
 * offset in bits 0-30 and a flag in bit 31; with a resource-flagged handle it is a
 * resource index. value and array are required. A failed read leaves *value
 * unchanged. */
#define KAVREL_REGISTER_FUNCTIONS_(X, Name, CType)                                                 \
  X(Registers, Read##Name, (KavrelSession session, uint32_t indicator, CType* value))              \
  X(Registers, Write##Name, (KavrelSession session, uint32_t control, CType value))                \
  X(Registers, ReadArray##Name,                                                                    \
    (KavrelSession session, uint32_t indicator, CType* array, size_t size))                        \
  X(Registers, WriteArray##Name,                                                                   \
    (KavrelSession session, uint32_t control, const CType* array, size_t size))

/* FIFO properties of one value type. */
#define KAVREL_FIFO_PROPERTY_FUNCTIONS_(X, Suffix, CType, code)                                    \
  X(FifoControl, GetFifoProperty##Suffix,                                                          \
    (KavrelSession session, uint32_t fifo, uint32_t property, CType* value))                       \
  X(FifoControl, SetFifoProperty##Suffix,                                                          \
    (KavrelSession session, uint32_t fifo, uint32_t property, CType value))

/* FIFO data of one element type. data, elements and elementsAcquired are required;
 * elementsRemaining may be NULL. A timeout gives kStatusFifoTimeout and keeps
 * elementsRemaining as the target left it; other failures zero it. A failed acquire
 * gives *elements NULL and *elementsAcquired 0. Acquired regions are given back
 * with KavrelDll_ReleaseFifoElements. */
#define KAVREL_FIFO_DATA_FUNCTIONS_(X, Name, CType)                                                \
  X(FifoData, ReadFifo##Name,                                                                      \
    (KavrelSession session, uint32_t fifo, CType* data, size_t number, uint32_t timeout,           \
     size_t* elementsRemaining))                                                                   \
  X(FifoData, WriteFifo##Name,                                                                     \
    (KavrelSession session, uint32_t fifo, const CType* data, size_t number, uint32_t timeout,     \
     size_t* elementsRemaining))                                                                   \
  X(FifoData, AcquireFifoReadElements##Name,                                                       \
    (KavrelSession session, uint32_t fifo, CType** elements, size_t elementsRequested,             \
     uint32_t timeout, size_t* elementsAcquired, size_t* elementsRemaining))                       \
  X(FifoData, AcquireFifoWriteElements##Name,                                                      \
    (KavrelSession session, uint32_t fifo, CType** elements, size_t elementsRequested,             \
     uint32_t timeout, size_t* elementsAcquired, size_t* elementsRemaining))
/* clang-format on */

KAVREL_BEGIN_DECLS

/* The contents of a parenthesised list, so that a declaration reads name(...). */
#define KAVREL_UNPACK_(...) __VA_ARGS__
#define KAVREL_DECLARE_FUNCTION_(Family, Name, Parameters) \
  KAVREL_API KavrelStatus KAVREL_CALL KavrelDll_##Name(KAVREL_UNPACK_ Parameters);
KAVREL_FOR_EACH_FUNCTION(KAVREL_DECLARE_FUNCTION_)
#undef KAVREL_DECLARE_FUNCTION_
#undef KAVREL_UNPACK_

KAVREL_END_DECLS

#endif /* KAVREL_KAVREL_H */
