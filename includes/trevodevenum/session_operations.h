// The operations of the session object, each once, in the object's order.
//
// This list is the one place an operation is written. The interface and its
// versions, the refusing base, the overriding declarations of every
// implementation, the library's version wrappers, the target server's dispatch
// and the check of the wire's numbers, the simulated target's fault model and
// the recorder are all expanded from it. The order within each version is the
// binary layout a driver is built against: a new operation goes at the end of a
// new version. The session objects written by hand (the simulated target's, the
// remote one) then need its body, and do not link without it; tests/operation_added
// builds with a row added to check both.
//
// X(name, Return, (parameters), (arguments), reporting, version, resource, waits,
//   WIRE_NAME, wire number)
//   parameters, arguments: before the call status, parenthesised.
//   reporting: Reports (a CallStatus last; the refusing base refuses it),
//              Lifetime (a CallStatus last; each object gives itself up its own
//              way) or Plain (no CallStatus: it cannot fail).
//   version:   the interface version that added it.
//   resource:  None, Register or Fifo: what its first argument names.
//   waits:     whether it takes a timeout and may wait.
//   WIRE_NAME, wire number: the remote call that carries it (OP_WIRE_NAME of the
//              wire's enumeration), or NONE, 0 for operations with no unary call
//              (answered locally, or streamed as FIFO copies are).
// Typed families come from the element-type list, family by family.
#pragma once

#include "kavrel/kavrel.h"

// clang-format off
#define TREVO_SESSION_OPERATIONS_V0(X)                                                          \
  X(getInterfaceVersion, int32_t, (), (), Plain, 0, None, false, NONE, 0)                       \
  X(getTraditionalSession, ::trevo::ITraditionalSession*, (int32_t reserved), (reserved),       \
    Reports, 0, None, false, NONE, 0)                                                           \
  X(createResourceSession, ::trevo::IFpgaSession*, (), (), Reports, 0, None, false,             \
    CREATE_RESOURCE, 3)                                                                         \
  X(open, void, (const char* bitfile, const char* signature, uint32_t attribute),               \
    (bitfile, signature, attribute), Reports, 0, None, false, OPEN, 1)                          \
  X(close, void, (uint32_t attribute), (attribute), Lifetime, 0, None, false, CLOSE, 2)         \
  X(release, void, (), (), Plain, 0, None, false, NONE, 0)                                      \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_READ_REGISTER_, X)                                        \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_WRITE_REGISTER_, X)                                       \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_READ_ARRAY_, X)                                           \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_WRITE_ARRAY_, X)                                          \
  X(download, void, (bool* sessionLost), (sessionLost), Reports, 0, None, false, DOWNLOAD, 8)   \
  X(reset, void, (), (), Reports, 0, None, false, RESET, 9)                                     \
  X(abort, void, (), (), Reports, 0, None, false, ABORT, 10)                                    \
  X(run, void, (uint32_t attribute, bool* alreadyRunning), (attribute, alreadyRunning),         \
    Reports, 0, None, false, RUN, 11)                                                           \
  X(reserveIrqContext, void*, (), (), Reports, 0, None, false, RESERVE_IRQ, 12)                 \
  X(unreserveIrqContext, void, (), (), Reports, 0, None, false, UNRESERVE_IRQ, 13)              \
  X(waitOnIrqs, uint32_t, (uint32_t irqs, uint32_t timeout, bool* timedOut),                    \
    (irqs, timeout, timedOut), Reports, 0, None, true, WAIT_IRQS, 14)                           \
  X(acknowledgeIrqs, void, (uint32_t irqs), (irqs), Reports, 0, None, false, ACK_IRQS, 15)      \
  X(configureFifo, void, (uint32_t fifo, size_t depth, size_t* actualDepth),                    \
    (fifo, depth, actualDepth), Reports, 0, Fifo, false, CONFIGURE_FIFO, 16)                    \
  X(startFifo, void, (uint32_t fifo), (fifo), Reports, 0, Fifo, false, START_FIFO, 17)          \
  X(stopFifo, void, (uint32_t fifo), (fifo), Reports, 0, Fifo, false, STOP_FIFO, 18)            \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_READ_FIFO_, X)                                            \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_WRITE_FIFO_, X)                                           \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_ACQUIRE_READ_, X)                                         \
  KAVREL_ELEMENT_TYPES_(TREVO_SESSION_ACQUIRE_WRITE_, X)                                        \
  X(releaseFifoElements, void, (uint32_t fifo, size_t count), (fifo, count), Reports, 0, Fifo,  \
    false, RELEASE, 21)                                                                         \
  X(getBitfileContents, const char*, (), (), Reports, 0, None, false, BITFILE_CONTENTS, 22)     \
  X(getBitfileWithoutBitstream, void, (void* first, uint32_t* second), (first, second),         \
    Reports, 0, None, false, BITFILE_WITHOUT_BITSTREAM, 23)                                     \
  X(getBitfileSignature, void, (void* first, void* second), (first, second), Reports, 0, None,  \
    false, BITFILE_SIGNATURE, 24)                                                               \
  X(findRegisterPrivate, void, (uintptr_t a, uintptr_t b, uintptr_t c), (a, b, c), Reports, 0,  \
    None, false, FIND_REGISTER, 25)                                                             \
  X(findFifoPrivate, void, (uintptr_t a, uintptr_t b, uintptr_t c), (a, b, c), Reports, 0,      \
    None, false, FIND_FIFO, 26)                                                                 \
  X(getPeerToPeerFifoEndpoint, void, (uint32_t fifo, uint32_t* endpoint), (fifo, endpoint),     \
    Reports, 0, Fifo, false, P2P_ENDPOINT, 27)                                                  \
  X(clientFunctionCall, void,                                                                   \
    (uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f),             \
    (a, b, c, d, e, f), Reports, 0, None, false, CLIENT_FUNCTION, 28)                           \
  /* Part of the driver's layout; the library never calls it. */                                \
  X(reservedOperation, void, (), (), Reports, 0, None, false, RESERVED, 29)

// Version 1: FIFO properties and committed configuration.
#define TREVO_SESSION_OPERATIONS_V1(X)                                                          \
  X(setFifoProperty, void,                                                                      \
    (uint32_t fifo, uint32_t property, int32_t typeCode, const void* value, size_t size),       \
    (fifo, property, typeCode, value, size), Reports, 1, Fifo, false, SET_FIFO_PROPERTY, 30)    \
  X(getFifoProperty, void,                                                                      \
    (uint32_t fifo, uint32_t property, int32_t typeCode, void* value, size_t size),             \
    (fifo, property, typeCode, value, size), Reports, 1, Fifo, false, GET_FIFO_PROPERTY, 31)    \
  X(commitFifoConfiguration, void, (uint32_t fifo), (fifo), Reports, 1, Fifo, false,            \
    COMMIT_FIFO, 32)

// Version 2: the image's state.
#define TREVO_SESSION_OPERATIONS_V2(X)                                                          \
  X(getFpgaViState, uint32_t, (), (), Reports, 2, None, false, GET_STATE, 33)

// Where a test adds a row, to check that it reaches every part built from the
// list (tests/operation_added): empty in every other build.
#ifndef TREVO_SESSION_OPERATIONS_ADDED
#define TREVO_SESSION_OPERATIONS_ADDED(X)
#endif

// Version 3: FIFOs of composite elements of elementSize bytes each, copies before
// acquires.
#define TREVO_SESSION_OPERATIONS_V3(X)                                                          \
  X(readFifoComposite, void,                                                                    \
    (uint32_t fifo, void* data, uint32_t elementSize, size_t count, uint32_t timeout,           \
     bool* timedOut, size_t* remaining),                                                        \
    (fifo, data, elementSize, count, timeout, timedOut, remaining), Reports, 3, Fifo, true,     \
    NONE, 0)                                                                                    \
  X(writeFifoComposite, void,                                                                   \
    (uint32_t fifo, const void* data, uint32_t elementSize, size_t count, uint32_t timeout,     \
     bool* timedOut, size_t* remaining),                                                        \
    (fifo, data, elementSize, count, timeout, timedOut, remaining), Reports, 3, Fifo, true,     \
    NONE, 0)                                                                                    \
  X(acquireFifoReadElementsComposite, void,                                                     \
    (uint32_t fifo, void** elements, uint32_t elementSize, size_t count, uint32_t timeout,      \
     bool* timedOut, size_t* acquired, size_t* remaining),                                      \
    (fifo, elements, elementSize, count, timeout, timedOut, acquired, remaining), Reports, 3,   \
    Fifo, true, ACQUIRE_READ, 19)                                                               \
  X(acquireFifoWriteElementsComposite, void,                                                    \
    (uint32_t fifo, void** elements, uint32_t elementSize, size_t count, uint32_t timeout,      \
     bool* timedOut, size_t* acquired, size_t* remaining),                                      \
    (fifo, elements, elementSize, count, timeout, timedOut, acquired, remaining), Reports, 3,   \
    Fifo, true, ACQUIRE_WRITE, 20)                                                              \
  TREVO_SESSION_OPERATIONS_ADDED(X)

// The typed families, one element type each.
#define TREVO_SESSION_READ_REGISTER_(X, Name, CType)                                            \
  X(read##Name, CType, (uint32_t offset, bool flag), (offset, flag), Reports, 0, Register,      \
    false, READ_REGISTER, 4)
#define TREVO_SESSION_WRITE_REGISTER_(X, Name, CType)                                           \
  X(write##Name, void, (uint32_t offset, CType value, bool flag), (offset, value, flag),        \
    Reports, 0, Register, false, WRITE_REGISTER, 5)
#define TREVO_SESSION_READ_ARRAY_(X, Name, CType)                                               \
  X(readArray##Name, void, (uint32_t offset, CType* array, size_t count, bool flag),            \
    (offset, array, count, flag), Reports, 0, Register, false, READ_ARRAY, 6)
#define TREVO_SESSION_WRITE_ARRAY_(X, Name, CType)                                              \
  X(writeArray##Name, void, (uint32_t offset, const CType* array, size_t count, bool flag),     \
    (offset, array, count, flag), Reports, 0, Register, false, WRITE_ARRAY, 7)
#define TREVO_SESSION_READ_FIFO_(X, Name, CType)                                                \
  X(readFifo##Name, void,                                                                       \
    (uint32_t fifo, CType* data, size_t count, uint32_t timeout, bool* timedOut,                \
     size_t* remaining),                                                                        \
    (fifo, data, count, timeout, timedOut, remaining), Reports, 0, Fifo, true, NONE, 0)
#define TREVO_SESSION_WRITE_FIFO_(X, Name, CType)                                               \
  X(writeFifo##Name, void,                                                                      \
    (uint32_t fifo, const CType* data, size_t count, uint32_t timeout, bool* timedOut,          \
     size_t* remaining),                                                                        \
    (fifo, data, count, timeout, timedOut, remaining), Reports, 0, Fifo, true, NONE, 0)
#define TREVO_SESSION_ACQUIRE_READ_(X, Name, CType)                                             \
  X(acquireFifoReadElements##Name, void,                                                        \
    (uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,           \
     size_t* acquired, size_t* remaining),                                                      \
    (fifo, elements, count, timeout, timedOut, acquired, remaining), Reports, 0, Fifo, true,    \
    ACQUIRE_READ, 19)
#define TREVO_SESSION_ACQUIRE_WRITE_(X, Name, CType)                                            \
  X(acquireFifoWriteElements##Name, void,                                                       \
    (uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,           \
     size_t* acquired, size_t* remaining),                                                      \
    (fifo, elements, count, timeout, timedOut, acquired, remaining), Reports, 0, Fifo, true,    \
    ACQUIRE_WRITE, 20)

// Every operation, every version, in the object's order.
#define TREVO_FOR_EACH_SESSION_OPERATION(X) \
  TREVO_SESSION_OPERATIONS_V0(X)            \
  TREVO_SESSION_OPERATIONS_V1(X)            \
  TREVO_SESSION_OPERATIONS_V2(X)            \
  TREVO_SESSION_OPERATIONS_V3(X)

// The full parameter list of an operation: its parameters, then the call status
// unless it is Plain.
#define TREVO_SESSION_PARAMETERS(Parameters, reporting) \
  TREVO_SESSION_PARAMETERS_##reporting Parameters
#define TREVO_SESSION_PARAMETERS_Reports(...) __VA_ARGS__ __VA_OPT__(, )::oxerr::CallStatus* status
#define TREVO_SESSION_PARAMETERS_Lifetime(...) __VA_ARGS__ __VA_OPT__(, )::oxerr::CallStatus* status
#define TREVO_SESSION_PARAMETERS_Plain(...) __VA_ARGS__
// The full argument list, to forward a call: its arguments, then status.
#define TREVO_SESSION_ARGUMENTS(Arguments, reporting) \
  TREVO_SESSION_ARGUMENTS_##reporting Arguments
#define TREVO_SESSION_ARGUMENTS_Reports(...) __VA_ARGS__ __VA_OPT__(, ) status
#define TREVO_SESSION_ARGUMENTS_Lifetime(...) __VA_ARGS__ __VA_OPT__(, ) status
#define TREVO_SESSION_ARGUMENTS_Plain(...) __VA_ARGS__

// The declaration of every operation as an override, for a class that implements
// them all: TREVO_SESSION_OVERRIDES() in its body.
#define TREVO_SESSION_OVERRIDE_(name, Return, Parameters, Arguments, reporting, ...) \
  Return name(TREVO_SESSION_PARAMETERS(Parameters, reporting)) override;
#define TREVO_SESSION_OVERRIDES() TREVO_FOR_EACH_SESSION_OPERATION(TREVO_SESSION_OVERRIDE_)

// The contents of a parenthesised list, to extend it: f(TREVO_UNPACK (a, b), c).
#define TREVO_UNPACK(...) __VA_ARGS__
// clang-format on
