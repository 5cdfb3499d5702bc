/*
 * The simulated target: the values a host program may want when it runs against
 * it, and a few C functions of its own (in libkavrel_sim.so).
 *
 * The simulated target provides the three service libraries that libKavrel.so
 * links against (libtrevosession.so, libtrevodevenum.so, libTrevoSrv.so). A host
 * program needs none of this header to use it; it is for programs and tests that
 * want to name the simulated target's attribute bits, states and properties, or
 * check a bitfile. docs/simulated-target.md and docs/bitfile-format.md describe it.
 */
#ifndef KAVREL_SIM_KAVREL_SIM_H
#define KAVREL_SIM_KAVREL_SIM_H

#include <stddef.h>
#include <stdint.h>

#include "kavrel_sim/sim_status_codes.h"

/* On Windows the simulated target's DLLs export every function they define. */
#if defined(_WIN32)
#define KAVREL_SIM_API
#elif defined(__GNUC__)
#define KAVREL_SIM_API __attribute__((visibility("default")))
#else
#define KAVREL_SIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What one bitfile may claim. Open checks each before it allocates anything for it and
 * fails with its own code (docs/simulated-target.md#limits). */
#define KAVREL_SIM_MAX_BITFILE_BYTES (16u << 20) /* the file as read */
#define KAVREL_SIM_MAX_BITFILE_NESTING 64        /* arrays and objects, the top object included */
#define KAVREL_SIM_MAX_REGISTERS 4096
#define KAVREL_SIM_MAX_REGISTER_BYTES (64u << 20) /* all registers' values together */
#define KAVREL_SIM_MAX_FIFOS 256
#define KAVREL_SIM_MAX_FIFO_BYTES (1u << 30) /* all FIFO rings at their declared depths */
#define KAVREL_SIM_MAX_MODELS 64

/* The number of entries in one block of the session table (host query selector 7). */
#define KAVREL_SIM_TABLE_BLOCK_SIZE 64

/* A resource name of this form ("server:sim0") names the same target as the name
 * after the prefix, but the device enumerator does not serve it: it answers with
 * kStatusOpenFallbackC (-63044) and the server opens it. */
#define KAVREL_SIM_SERVER_PREFIX "server:"

/* Attribute bits of open, run and close. Any other bit fails the call with
 * kSimStatusUnknownAttribute (close still gives the session up). */
enum KavrelSimAttribute {
  /* open: leave the image as it is instead of running it. */
  kSimOpenNoRun = 0x1,
  /* run: reset the image (registers, FIFOs, interrupts) before running it. */
  kSimRunResetFirst = 0x1,
  /* close: when this is the target's last session, keep the image loaded and in its
   * state for the next session instead of unloading it. */
  kSimCloseKeepImage = 0x1
};

/* The image states that getFpgaViState reports. */
enum KavrelSimImageState {
  kSimImageIdle = 0,    /* loaded, not running: after open with kSimOpenNoRun, reset, download */
  kSimImageRunning = 1, /* running: registers, FIFOs and interrupts are live */
  kSimImageAborted = 2  /* stopped by abort: registers keep their values, FIFOs are stopped */
};

/* The name of an image state: "idle", "running" or "aborted"; NULL for another number. */
static inline const char* KavrelSimImageStateName(uint32_t state) {
  switch (state) {
    case kSimImageIdle:
      return "idle";
    case kSimImageRunning:
      return "running";
    case kSimImageAborted:
      return "aborted";
  }
  return NULL;
}

/* FIFO properties. Integer properties take the type codes of I32, U32, I64 and U64
 * with their value sizes; RingAddress takes the Ptr type code only. */
enum KavrelSimFifoProperty {
  kSimFifoPropertyDepth = 1,          /* read: the depth in elements; write: the depth that the
                                         next commitFifoConfiguration applies */
  kSimFifoPropertyElementSize = 2,    /* read-only: bytes per element */
  kSimFifoPropertyDirection = 3,      /* read-only: 0 host to target, 1 target to host */
  kSimFifoPropertyElementsQueued = 4, /* read-only: elements in the ring, acquired ones included */
  kSimFifoPropertyStarted = 5,        /* read-only: 1 when started, else 0 */
  kSimFifoPropertyRingAddress = 6     /* read-only, Ptr: the first byte of the ring, NULL before
                                         the FIFO first starts */
};

/* Element type numbers in the private lookups: the service order of the element
 * types (Bool 0, U8 1, U16 2, U32 3, U64 4, I8 5, I16 6, I32 7, I64 8, Sgl 9, Dbl 10),
 * and 11 for Composite FIFO elements. */
#define KAVREL_SIM_ELEMENT_COMPOSITE 11

/* findRegisterPrivate (a, b, c): a is the register's name (const char*), b points to
 * a KavrelSimRegisterInfo that receives its description; c is unused. */
typedef struct KavrelSimRegisterInfo {
  uint32_t offset;
  uint32_t elementType; /* element type number, see above */
  uint32_t indicator;   /* 1 for an indicator, 0 for a control */
  uint32_t length;      /* array length; 1 for a scalar */
} KavrelSimRegisterInfo;

/* findFifoPrivate (a, b, c): a is the FIFO's name, b points to a KavrelSimFifoInfo;
 * c is unused. */
typedef struct KavrelSimFifoInfo {
  uint32_t number;
  uint32_t elementType;  /* element type number, see above */
  uint32_t targetToHost; /* 1 for a target-to-host FIFO, 0 for host to target */
  uint32_t elementSize;  /* bytes per element */
  uint32_t depth;        /* the current depth in elements */
} KavrelSimFifoInfo;

/* clientFunctionCall (a, b, c, d, e, f): a is the function number; the others are
 * its arguments. Unused arguments are ignored. */
enum KavrelSimClientFunction {
  kSimClientImageName = 1, /* b: const char** receives the bitfile's image name */
  kSimClientTargetName = 2 /* b: const char** receives the target's resource name */
};

/* Checks a bitfile as open would, without a session: 0 or the open's error code.
 * kavrelsim_lastErrorText then tells what is wrong. */
KAVREL_SIM_API int32_t kavrelsim_checkBitfile(const char* path);

/* Checks the plugin of the bitfile's model entry number model (from 0) as open would
 * before it loads the library, without loading it: 0 when open would load it, else the
 * open's code (kSimStatusPluginNotTrusted for a library outside the folders listed in
 * KAVREL_TRUSTED_PLUGIN_DIRS), or kSimStatusInvalidArgument when that entry is no plugin.
 * kavrelsim_lastErrorText then tells why. */
KAVREL_SIM_API int32_t kavrelsim_checkPlugin(const char* bitfile, uint32_t model);

/* Receives a bitfile's description: length bytes of JSON text at json (followed by
 * a NUL). The text is valid during the call only. */
typedef void (*KavrelSimDescriptionReceiver)(const char* json, size_t length, void* context);

/* Reads and checks the bitfile at path as open would and hands what it declares to
 * receive(json, length, context), once, as one JSON object:
 *
 *   {"bitfile": path, "image": text, "signature": text, "formatVersion": 1,
 *    "interfaceVersion": 0..3, or null when the bitfile leaves it to the target,
 *    "registers":  [{"name", "offset", "type": "U32"..., "kind": "control" or
 *                    "indicator", "length": 1 for a scalar}],
 *    "fifos":      [{"name", "number", "direction": "hostToTarget" or "targetToHost",
 *                    "type": an element type or "Composite", "elementSize": bytes,
 *                    "depth": elements as written, or null for the default}],
 *    "interrupts": [{"name", "number": 0..31}],
 *    "model":      [{"kind": a built-in model's kind, the members it describes
 *                    itself with, "summary": its one line for tools}, for example
 *                   {"kind": "loopback", "from": FIFO name, "to": FIFO name,
 *                    "summary": "In -> Out"},
 *                   {"kind": "counter", "indicator": register name, "step": integer, ...},
 *                   {"kind": "irqOnWrite", "control": register name, "irq": number, ...},
 *                   {"kind": "plugin", "library": as written, "path": the library's
 *                    file, "sha256": 64 hex digits or null, "config": object}]}
 *
 * Lists and objects keep the bitfile's order. Returns 0, or the code open gives for
 * the file (receive is not called then) and kavrelsim_lastErrorText holds the
 * sentence open gives; kSimStatusInvalidArgument for a NULL path or receive. */
KAVREL_SIM_API int32_t kavrelsim_describeBitfile(const char* path,
                                                 KavrelSimDescriptionReceiver receive,
                                                 void* context);

/* The same for a bitfile's text in memory: length bytes at text (no NUL needed).
 * origin stands for the file's path: in the sentences, in "bitfile", and as the
 * folder a plugin's library is found in. */
KAVREL_SIM_API int32_t kavrelsim_describeBitfileText(const char* text, size_t length,
                                                     const char* origin,
                                                     KavrelSimDescriptionReceiver receive,
                                                     void* context);

/* A sentence about the last bitfile failure of the calling thread ("fifos[1]: unknown
 * element type \"U33\""), or an empty text. Valid until the thread's next failure. */
KAVREL_SIM_API const char* kavrelsim_lastErrorText(void);

/* The simulated target's version, "MAJOR.MINOR.PATCH". */
KAVREL_SIM_API const char* kavrelsim_version(void);

/* The environment variable that names the targets configuration (docs/targets.md).
 * Without one, $XDG_CONFIG_HOME/kavrel/targets.json (~/.config/kavrel/targets.json)
 * is read when it exists. Under a configuration, an open of a resource name it does
 * not declare fails with kSimStatusUndeclaredResource; without one, every
 * well-formed name creates its target on first use. */
#define KAVREL_SIM_TARGETS_CONFIG_VARIABLE "KAVREL_TARGETS_CONFIG"

/* *path receives the file of the targets configuration in force, or "" when there
 * is none (valid until the thread's next call). Returns 0, or
 * kSimStatusTargetsConfigInvalid when the file cannot be used (kavrelsim_lastErrorText
 * says why), kSimStatusInvalidArgument for NULL. */
KAVREL_SIM_API int32_t kavrelsim_targetsConfigPath(const char** path);

/* One target, as kavrelsim_listTargets describes it. The texts are valid during the
 * visitor's call only; a text that does not apply is "". */
typedef struct KavrelSimTargetInfo {
  const char* name;
  const char* description; /* from the targets configuration */
  uint32_t declared;       /* 1 when the targets configuration declares the name */
  uint32_t exists;         /* 1 when the target exists in this process (it was opened) */
  uint32_t loaded;         /* 1 when an image is loaded on it */
  const char* image;       /* the loaded image's name */
  const char* bitfile;     /* the path of the loaded image's bitfile */
  const char* signature;   /* the loaded image's signature */
  uint32_t state;          /* KavrelSimImageState of the loaded image */
  uint32_t sessions;       /* sessions open on the target */
} KavrelSimTargetInfo;

typedef void (*KavrelSimTargetVisitor)(const KavrelSimTargetInfo* target, void* context);

/* Calls visit(target, context) once per target, in name order: every target that
 * exists in this process and every one the targets configuration declares. The
 * visitor runs outside the simulated target's locks and may open sessions. Returns
 * 0, kSimStatusInvalidArgument for a NULL visit, or kSimStatusTargetsConfigInvalid
 * (kavrelsim_lastErrorText says why; nothing is visited). */
KAVREL_SIM_API int32_t kavrelsim_listTargets(KavrelSimTargetVisitor visit, void* context);

/* Pauses (on = 0) or resumes (on = 1) the waveform traces that the models of the
 * image loaded on the simulated target named target write, such as an RTL design's
 * (docs/rtl-cosim.md); models that write none are not affected. 0, or
 * kSimStatusUnknownResource for a name that is not a target's,
 * kSimStatusNoImage when no image is loaded there, kSimStatusInvalidArgument for
 * NULL or another value of on. */
KAVREL_SIM_API int32_t kavrelsim_setWaveforms(const char* target, int32_t on);

/*
 * Target clocks (docs/virtual-time.md). Each target measures time on its own clock:
 * its FIFO and interrupt waits' timeouts, its models' ticks and timers and the
 * trace's timestamps. The wall clock is the default. A virtual clock starts at 0
 * when the target is made and moves only when the program moves it (advance, run
 * until, run until idle) or, on its own, when every thread that takes part waits in
 * the target and nothing is due before the earliest deadline: then it jumps to that
 * deadline or model event, and the waits it ends return as they would at that time.
 *
 * A thread takes part from its first call into the target (or kavrelsim_joinClock)
 * until kavrelsim_leaveClock or its end; between its calls it counts as running, so
 * time never jumps under it. A thread that will only wait outside Kavrel (for other
 * threads, say) leaves first. When every thread that takes part waits without a
 * deadline and nothing is due, the waits end with kSimStatusClockBlocked instead of
 * hanging.
 *
 * The clock is fixed by the target's first open: the kavrelsim_setClock choice, else
 * the targets configuration's "clock" for the target, else the environment variable
 * KAVREL_SIM_CLOCK ("wall" or "virtual"), else the bitfile's "clock", else wall.
 * Every function takes a resource name ("sim0", or "server:sim0" for the same
 * target) and makes the target when it does not exist yet; times are nanoseconds.
 *
 *   kavrelsim_setClock("sim0", kSimClockVirtual);      before the first open
 *   KavrelDll_Open(bitfile, NULL, "sim0", 0, &session);
 *   KavrelDll_ReserveIrqContext(session, &context);
 *   KavrelDll_WaitOnIrqs(session, context, 1, 3600000, &asserted, &timedOut);
 *   kavrelsim_clockNow("sim0", &now);                  now == 3600000000000: 1 h
 *
 * docs/virtual-time.md has the complete program, and more.
 */
#define KAVREL_SIM_CLOCK_VARIABLE "KAVREL_SIM_CLOCK"
enum KavrelSimClockMode { kSimClockWall = 0, kSimClockVirtual = 1 };
/* Chooses the target's clock before its first open; after it kSimStatusClockFixed,
 * unless mode is the clock the target has. kSimStatusInvalidArgument for another
 * mode. */
KAVREL_SIM_API int32_t kavrelsim_setClock(const char* target, uint32_t mode);
/* *mode receives the target's clock (the one its first open will fix, before it). */
KAVREL_SIM_API int32_t kavrelsim_getClock(const char* target, uint32_t* mode);
/* *nanoseconds receives the clock's time: virtual time, or for a wall clock the
 * time since the target was made. */
KAVREL_SIM_API int32_t kavrelsim_clockNow(const char* target, uint64_t* nanoseconds);
/* The calling thread waits until the virtual clock has moved on by nanoseconds, or
 * reads the time given: as a wait of that length would, so it returns once every
 * other thread that takes part waits too, and the models' work due on the way is
 * done. kSimStatusClockNotVirtual on a wall clock. */
KAVREL_SIM_API int32_t kavrelsim_advanceClock(const char* target, uint64_t nanoseconds);
KAVREL_SIM_API int32_t kavrelsim_runClockUntil(const char* target, uint64_t nanoseconds);
/* Moves the virtual clock on until nothing is due and every other thread that takes
 * part waits without a deadline (*idle = 1), or for at most limit nanoseconds
 * (*idle = 0: a model keeps work due, a tick, say). */
KAVREL_SIM_API int32_t kavrelsim_runClockUntilIdle(const char* target, uint64_t limit,
                                                   uint32_t* idle);
/* The calling thread takes part in the target's virtual clock from now on, or no
 * longer. Both do nothing on a wall clock. */
KAVREL_SIM_API int32_t kavrelsim_joinClock(const char* target);
KAVREL_SIM_API int32_t kavrelsim_leaveClock(const char* target);
/* *cycles receives the cycle count of the design that the loaded image's model
 * clocks (an RTL design, docs/rtl-cosim.md), on either clock; kStatusNotSupported
 * when no model of the image counts cycles, or no image is loaded. On a virtual
 * clock a lockstep design's count grows by frequency cycles per second of virtual
 * time. */
KAVREL_SIM_API int32_t kavrelsim_cycleCount(const char* target, uint64_t* cycles);
/* From now on the calling thread takes part in virtual clocks only during its calls
 * into a target (visits = 1), as a server's threads do, or as usual (0). */
KAVREL_SIM_API void kavrelsim_setThreadClockVisits(uint32_t visits);

/* The number of session handles handed out and not released. */
KAVREL_SIM_API uint32_t kavrelsim_openHandleCount(void);

/* The number of traditional sessions registered with the server. */
KAVREL_SIM_API uint32_t kavrelsim_traditionalSessionCount(void);

/* Where FIFO rings take their memory: the heap unless set. A program that shares the
 * rings with other processes (a target server with local clients) may hand out
 * memory of its own, such as a mapped memory file: a ring is a header of control
 * words (part kSimFifoMemoryHeader, kept for the FIFO's life) and its data (part
 * kSimFifoMemoryData, replaced when the depth grows); neither holds a pointer, so
 * they work at any address (ring/spsc_ring.h gives the layout and its rules).
 * allocate returns bytes of zeroed memory aligned to 64 bytes for the FIFO of that
 * number, or NULL (the call that needed it fails as out of memory); release takes
 * it back. NULL goes back to the heap. Memory handed out before stays where it
 * came from, and the table must stay valid while an image uses such memory. */
enum { kSimFifoMemoryHeader = 0, kSimFifoMemoryData = 1 };
typedef struct KavrelSimFifoMemory {
  void* (*allocate)(void* context, uint32_t fifo, uint32_t part, size_t bytes);
  void (*release)(void* context, void* memory, size_t bytes);
  void* context;
} KavrelSimFifoMemory;
KAVREL_SIM_API void kavrelsim_setFifoMemory(const KavrelSimFifoMemory* memory);

#ifdef __cplusplus
}
#endif

#endif /* KAVREL_SIM_KAVREL_SIM_H */
