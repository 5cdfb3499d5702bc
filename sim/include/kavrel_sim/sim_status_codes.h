/*
 * The status codes of the simulated target: X(name, value, meaning), one line each.
 *
 * This is the only list of them; tools and documentation read it. The codes lie in
 * -64000..-64099, a range the library's own codes (kavrel.h) never use; the
 * remote client's codes of its server (-64094, -64097..-64099) are in its own
 * table, kavrel_remote/remote_status_codes.h. Where the
 * simulated target means exactly what a library code means (an operation above the
 * bitfile's interface version, the fallback to the server), it reports that code
 * instead of inventing a second one.
 */
#ifndef KAVREL_SIM_SIM_STATUS_CODES_H
#define KAVREL_SIM_SIM_STATUS_CODES_H

#include <stddef.h>
#include <stdint.h>

/* clang-format off */
#define KAVREL_SIM_FOR_EACH_STATUS(X)                                                         \
  /* calls and objects */                                                                    \
  X(kSimStatusInvalidArgument, -64000, "a required pointer is NULL or an argument is out of range") \
  X(kSimStatusNotOpen, -64001, "the session object has no bitfile open")                    \
  X(kSimStatusAlreadyOpen, -64002, "open on a session object that already has a bitfile open") \
  X(kSimStatusSessionClosed, -64003, "the session object is closing; a wait in it was cut short") \
  X(kSimStatusUnknownAttribute, -64004, "an attribute bit the simulated target does not understand") \
  X(kSimStatusOutOfMemory, -64005, "the simulated target ran out of memory")                \
  X(kSimStatusInternalError, -64006, "an unexpected failure inside the simulated target")   \
  X(kSimStatusSessionLost, -64007, "the target lost the session (a fault injected into download)") \
  /* handles, hosts, targets and the server */                                               \
  X(kSimStatusUnknownHandle, -64010, "the session handle was never handed out or is already released") \
  X(kSimStatusNoFreeHandle, -64011, "all 65536 session-handle slots are in use")            \
  X(kSimStatusUnknownHostQuery, -64012, "the host query selector is not one the simulated target answers") \
  X(kSimStatusUnknownResource, -64013, "the resource name does not name a simulated target") \
  X(kSimStatusTraditionalAlreadyRegistered, -64014, "the handle already has a traditional session registered") \
  X(kSimStatusTraditionalNotRegistered, -64015, "the handle has no traditional session registered") \
  X(kSimStatusTargetBusy, -64016, "another session runs a different image on the target")   \
  X(kSimStatusNoImage, -64017, "no image is loaded on the target")                         \
  /* bitfiles */                                                                             \
  X(kSimStatusBitfileNotFound, -64020, "the bitfile cannot be opened or read")              \
  X(kSimStatusBitfileMalformed, -64021, "the bitfile is not well-formed JSON")              \
  X(kSimStatusBitfileInvalid, -64022, "the bitfile breaks the format: a field is missing, unknown or wrong") \
  X(kSimStatusBitfileVersionUnsupported, -64023, "the bitfile's format version is not supported") \
  X(kSimStatusNotABitfile, -64024, "the JSON file is not a simulated-target bitfile")       \
  X(kSimStatusSignatureMismatch, -64025, "the signature given to open differs from the bitfile's") \
  /* registers */                                                                            \
  X(kSimStatusUnknownRegister, -64030, "no register of the bitfile lies at the offset")     \
  X(kSimStatusRegisterTypeMismatch, -64031, "the register has another element type than the call") \
  X(kSimStatusRegisterLengthMismatch, -64032, "the call's element count differs from the register's array length") \
  X(kSimStatusWriteToIndicator, -64033, "the register is an indicator; only the target writes it") \
  X(kSimStatusUnknownRegisterName, -64034, "the bitfile has no register of that name")      \
  /* FIFOs */                                                                                \
  X(kSimStatusUnknownFifo, -64040, "the bitfile has no FIFO of that number")                \
  X(kSimStatusFifoTypeMismatch, -64041, "the FIFO has another element type than the call")  \
  X(kSimStatusFifoWrongDirection, -64042, "reading a host-to-target FIFO or writing a target-to-host FIFO") \
  X(kSimStatusFifoStopped, -64043, "the FIFO was stopped, or the image aborted or reset, during the call") \
  X(kSimStatusFifoRunning, -64044, "the FIFO is started; stop it before changing its depth") \
  X(kSimStatusFifoInvalidDepth, -64045, "the requested depth is 0 or larger than the simulated target allows") \
  X(kSimStatusFifoCountTooLarge, -64046, "more elements asked for than the FIFO's depth can ever hold") \
  X(kSimStatusFifoRegionHeld, -64047, "a copying transfer while elements of the FIFO are acquired") \
  X(kSimStatusFifoReleaseTooMany, -64048, "releasing more elements than are acquired")      \
  X(kSimStatusUnknownFifoProperty, -64049, "the FIFO property identifier is unknown")       \
  X(kSimStatusFifoPropertyTypeMismatch, -64050, "the type code or value size does not suit the FIFO property") \
  X(kSimStatusFifoPropertyReadOnly, -64051, "the FIFO property cannot be set")              \
  X(kSimStatusFifoPropertyOutOfRange, -64052, "the FIFO property value does not fit the type, or is not allowed") \
  X(kSimStatusUnknownFifoName, -64053, "the bitfile has no FIFO of that name")              \
  X(kSimStatusFifoElementSizeMismatch, -64054, "the composite element size differs from the FIFO's") \
  /* interrupts */                                                                           \
  X(kSimStatusIrqContextNotReserved, -64060, "no interrupt context is reserved on the session") \
  X(kSimStatusUnknownIrq, -64061, "an interrupt bit the bitfile does not declare")          \
  X(kSimStatusUnknownIrqName, -64062, "the bitfile has no interrupt of that name")          \
  /* target clocks */                                                                       \
  X(kSimStatusClockBlocked, -64063, "every thread that takes part in the virtual clock waits without a deadline and nothing is due: the wait could never end") \
  X(kSimStatusClockFixed, -64064, "the target's clock was fixed by its first open and cannot be chosen any more") \
  X(kSimStatusClockNotVirtual, -64065, "the target's clock is the wall clock, which cannot be moved") \
  X(kSimStatusClockModeUnknown, -64066, "a clock is named that is neither \"wall\" nor \"virtual\"") \
  /* other queries */                                                                        \
  X(kSimStatusUnknownClientFunction, -64070, "the client function number is unknown")      \
  /* models and plugins */                                                                   \
  X(kSimStatusPluginNotLoaded, -64080, "the plugin library that the bitfile names cannot be loaded") \
  X(kSimStatusPluginEntryMissing, -64081, "the plugin library lacks the entry point kavrelsim_plugin_entry") \
  X(kSimStatusPluginVersionMismatch, -64082, "the plugin offers no model of an interface version the simulated target supports") \
  X(kSimStatusModelRefused, -64083, "a model refused the image when it was created")         \
  X(kSimStatusModelConfigMissing, -64084, "the model's configuration has no member of that name and type") \
  /* fault injection and traces */                                                           \
  X(kSimStatusUnknownOperation, -64090, "no operation of the simulated target matches the name") \
  X(kSimStatusTraceFileUnwritable, -64091, "the trace file cannot be opened for writing")   \
  X(kSimStatusTraceWriteFailed, -64092, "writing the trace failed, so it stopped")         \
  X(kSimStatusReplayDivergence, -64093, "the program made a call that the recording being served back does not hold at that point") \
  /* the targets configuration */                                                            \
  X(kSimStatusUndeclaredResource, -64095, "the targets configuration does not declare the resource name") \
  X(kSimStatusTargetsConfigInvalid, -64096, "the targets configuration cannot be read or breaks its format") \
  /* what one bitfile may claim (each value in its family's decade), and code it loads */ \
  X(kSimStatusBitfileTooLarge, -64026, "the bitfile is larger than the simulated target reads") \
  X(kSimStatusBitfileTooDeep, -64027, "arrays and objects in the bitfile nest deeper than the simulated target allows") \
  X(kSimStatusTooManyRegisters, -64035, "the bitfile declares more registers than the simulated target allows") \
  X(kSimStatusRegisterStorageTooLarge, -64036, "the bitfile's registers together hold more bytes than the simulated target allows") \
  X(kSimStatusTooManyFifos, -64055, "the bitfile declares more FIFOs than the simulated target allows") \
  X(kSimStatusFifoStorageTooLarge, -64056, "the bitfile's FIFO rings together hold more bytes than the simulated target allows") \
  X(kSimStatusTooManyModels, -64085, "the bitfile declares more models than the simulated target allows") \
  X(kSimStatusPluginNotTrusted, -64086, "the plugin library lies outside the folders trusted for plugins, or anyone but its owner may change it") \
  X(kSimStatusPluginHashMismatch, -64087, "the plugin library's bytes differ from the sha256 the bitfile pins") \
  /* RTL designs behind the co-simulation adapter */                                         \
  X(kSimStatusRtlNoResponse, -64071, "the design did not answer a register access within its response bound") \
  X(kSimStatusRtlSlaveError, -64072, "the design answered a register access with SLVERR")    \
  X(kSimStatusRtlDecodeError, -64073, "the design answered a register access with DECERR")   \
  X(kSimStatusRtlProtocolViolation, -64074, "the design broke a handshake rule of one of its ports") \
  X(kSimStatusRtlPortMismatch, -64075, "the design lacks a port the bitfile needs, or a port has the wrong width")
/* clang-format on */

#define KAVREL_SIM_STATUS_ENUMERATOR_(name, value, meaning) name = value,
/* Turns one table of the simulated target's statuses into an enumeration and two lookups, from a
   code to its name and from a code to its meaning. Each of the three expands the table with its
   own macro as X, so a line added to the table reaches all of them at the next build. Here X keeps
   the first two fields: the line for kSimStatusNotOpen becomes kSimStatusNotOpen = -64001. Every
   enumerator carries an explicit value, so the order of the lines is free: -64026 stands after
   -64096 and shifts nothing. The helper macros are undefined after use, while the table macro
   stays defined for further expansions. */
enum KavrelSimStatusCode { KAVREL_SIM_FOR_EACH_STATUS(KAVREL_SIM_STATUS_ENUMERATOR_) };
#undef KAVREL_SIM_STATUS_ENUMERATOR_

/*
 * The name ("kSimStatusUnknownRegister") and the meaning of a code of the table
 * above, or NULL for any other code (a library code has KavrelStatusName in
 * kavrel/kavrel.h). Inline, so plugins and host programs need no library for them.
 */
#define KAVREL_SIM_STATUS_NAME_CASE_(name, value, meaning) \
  case value:                                              \
    return #name;
/* Works like the name macro but returns the third field as it stands, without the # operator, so
   that field must be a string literal in the table. Its quotes also keep commas inside the text
   from splitting the macro arguments: "a field is missing, unknown or wrong" counts as one
   argument, where the bare words would give X too many. Each case returns at once, so no case can
   fall through into the next one. */
#define KAVREL_SIM_STATUS_MEANING_CASE_(name, value, meaning) \
  case value:                                                 \
    return meaning;
/* Takes a plain int32_t rather than the enumeration, so a status from any call can be passed in
   without a cast or a range check first. The text is the enumerator's own spelling, made by the #
   operator, so renaming a table entry also changes what this returns and what a log or test that
   compares the text will see. The result points to a string literal: the caller must not free or
   modify it. Being static inline, the function can be included in many source files without
   clashing at link time. */
static inline const char* KavrelSimStatusName(int32_t status) {
  /* The table expands to one case label per line; for -64030 the matching case returns
     "kSimStatusUnknownRegister". Case labels must differ, so two table lines with the same value
     stop the build here, although the enumeration by itself would accept them. This keeps the
     codes unique and each lookup unambiguous. The table is one logical line joined by backslashes,
     so remarks between its entries must be block comments; a // comment there would swallow all
     entries after it. */
  switch (status) { KAVREL_SIM_FOR_EACH_STATUS(KAVREL_SIM_STATUS_NAME_CASE_) }
  /* Reached when no case matched, which includes 0 and positive results as well as gaps inside the
     reserved range: -64093, for example, has no table line and gives NULL. Callers must test the
     result before they print it or build a string from it. */
  return NULL;
}
/* Finds the text by the same route as KavrelSimStatusName, with the other case macro, so for any
   status either both functions return a text or both return NULL. A caller that has checked one
   result for a status therefore knows the other one is present too. The text is a fixed
   description of the code and holds no details of the call that failed, such as an offset or a
   FIFO number. It is a string literal as well, not to be freed or modified. */
static inline const char* KavrelSimStatusMeaning(int32_t status) {
  /* For -64030 this returns "no register of the bitfile lies at the offset". The cases compare
     against the numbers in the table, not the enumerator names, so changing a value there moves
     the name and the meaning together and the two lookups cannot drift apart. */
  switch (status) { KAVREL_SIM_FOR_EACH_STATUS(KAVREL_SIM_STATUS_MEANING_CASE_) }
  /* A status without a table line has no meaning to give, and NULL lets the caller tell this apart
     from a real text and choose its own fallback, such as printing the number. */
  return NULL;
}
#undef KAVREL_SIM_STATUS_NAME_CASE_
#undef KAVREL_SIM_STATUS_MEANING_CASE_

#endif /* KAVREL_SIM_SIM_STATUS_CODES_H */
