/*
 * Fault injection and call traces of the simulated target (in libkavrel_sim.so).
 *
 * For a host program's own tests: make chosen operations of the simulated target
 * fail, time out or lose their session, so that the program's error handling runs;
 * and record every operation that reaches a target, one JSON line each, to see what
 * the program did. docs/fault-injection.md and docs/traces.md describe both.
 *
 * Operations are named as the session object's operations: "open", "readU32",
 * "writeArrayI16", "readFifoI32", "acquireFifoWriteElementsComposite",
 * "releaseFifoElements", "waitOnIrqs", "download", ... A name ending in '*' stands
 * for every operation that begins with the text before it ("readFifo*", "*").
 *
 * Every function is thread-safe and may be called while sessions are open and calls
 * are running; a fault applies to the calls that reach the target after it was
 * injected.
 */
#ifndef KAVREL_SIM_KAVREL_SIM_FAULTS_H
#define KAVREL_SIM_KAVREL_SIM_FAULTS_H

#include <stdint.h>

#include "kavrel_sim/kavrel_sim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* resource: any register or FIFO, or an operation that takes neither. */
#define KAVREL_SIM_ANY_RESOURCE (-1)
/* times: the fault stays until kavrelsim_clearFaults. */
#define KAVREL_SIM_FAULT_FOREVER 0xFFFFFFFFu

/* Makes the next `times` calls of the operation fail with code, a negative status
 * of your choice, before they do anything: they change nothing and the export
 * returns exactly code. resource is a register offset (register operations) or a
 * FIFO number (FIFO operations), or KAVREL_SIM_ANY_RESOURCE.
 * Returns 0, kSimStatusUnknownOperation for a name that matches no operation, or
 * kSimStatusInvalidArgument (NULL name, code not negative, times 0, resource below
 * -1). */
KAVREL_SIM_API int32_t kavrelsim_injectFault(const char* operation, int32_t resource, int32_t code,
                                             uint32_t times);

/* Makes the next `times` FIFO transfers or acquires (or interrupt waits) that the
 * name matches time out at once: they move nothing, set their timed-out flag, and
 * the export returns its timeout status. resource is a FIFO number or
 * KAVREL_SIM_ANY_RESOURCE. Returns as kavrelsim_injectFault; a name that matches
 * no operation with a timeout gives kSimStatusUnknownOperation. */
KAVREL_SIM_API int32_t kavrelsim_injectTimeout(const char* operation, int32_t resource,
                                               uint32_t times);

/* Makes the next download, on any session, lose its session: it downloads nothing,
 * sets its sessionLost flag and fails with code (negative; kSimStatusSessionLost
 * is meant for it). The library then gives the session up and returns code; the
 * handle is no longer valid. Each call arms one more download. Returns 0 or
 * kSimStatusInvalidArgument. */
KAVREL_SIM_API int32_t kavrelsim_injectSessionLost(int32_t code);

/* Removes every fault and sets the count of kavrelsim_faultsFired back to 0. */
KAVREL_SIM_API void kavrelsim_clearFaults(void);

/* The number of calls that an injected fault hit since the last clear. */
KAVREL_SIM_API uint32_t kavrelsim_faultsFired(void);

/* Starts recording every operation that reaches a target into the file at path,
 * created or emptied, one JSON line per call (docs/traces.md), until
 * kavrelsim_stopTrace. A trace already running is stopped first. Returns 0, or
 * kSimStatusTraceFileUnwritable when the file cannot be opened for writing
 * (kavrelsim_lastErrorText says why), or kSimStatusInvalidArgument for NULL. */
KAVREL_SIM_API int32_t kavrelsim_startTrace(const char* path);

/* Stops the trace and closes its file. Returns 0, or kSimStatusTraceWriteFailed
 * when a line could not be written (the trace stopped at that line; the failure was
 * also reported once on stderr, and kavrelsim_lastErrorText says why). */
KAVREL_SIM_API int32_t kavrelsim_stopTrace(void);

#ifdef __cplusplus
}
#endif

#endif /* KAVREL_SIM_KAVREL_SIM_FAULTS_H */
