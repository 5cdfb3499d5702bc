/*
 * Models of FPGA logic for the simulated target, loaded from shared libraries.
 *
 * A bitfile's model section may name a plugin: a shared library, found relative to
 * the bitfile's folder, that describes one model of the image's logic. The
 * simulated target loads it when a session opens the image and calls its entry
 * point, KAVREL_SIM_PLUGIN_ENTRY_NAME, which returns a KavrelSimModel: the model's
 * callbacks. For each image that uses the library the simulated target then calls
 * create once, tells the model what happens to the image (its events, the host's
 * register writes and indicator reads, data arriving in host-to-target FIFOs, room
 * freed in target-to-host FIFOs, and an optional periodic tick), and lets it act on
 * the image through the KavrelSimHost functions it is given: set registers, take
 * elements from host-to-target FIFOs, push elements into target-to-host FIFOs and
 * raise interrupts. The built-in models use this same interface, and check and
 * describe their configuration through it. docs/plugins.md describes it with an example.
 *
 * A plugin needs this header (and kavrel_sim.h, which it includes) and nothing
 * else: it does not link against the simulated target; every service reaches it
 * through the KavrelSimHost table.
 *
 * Threads. Callbacks come from the host program's threads, several at once, and
 * from the simulated target's tick thread; a model that keeps state guards it. The
 * events of one image never overlap each other or a tick. Register writes, indicator
 * reads and FIFO callbacks may come at any time, also while the image does not run.
 * Callbacks must not block for long: a host call waits for them.
 *
 * Versions. KAVREL_SIM_PLUGIN_VERSION is raised only for changes that old plugins
 * cannot follow; members are added at the end of the two tables, and the size
 * members tell which ones the other side has.
 */
#ifndef KAVREL_SIM_KAVREL_SIM_PLUGIN_H
#define KAVREL_SIM_KAVREL_SIM_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#include "kavrel_sim/kavrel_sim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version this header describes. */
#define KAVREL_SIM_PLUGIN_VERSION 1

/* The name of the entry point a plugin library exports. */
#define KAVREL_SIM_PLUGIN_ENTRY_NAME "kavrelsim_plugin_entry"

#if defined(_WIN32)
#define KAVREL_SIM_PLUGIN_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define KAVREL_SIM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define KAVREL_SIM_PLUGIN_EXPORT
#endif

/* One model instance's view of its image, handed to create and to every
 * KavrelSimHost function. Valid until destroy returns. */
typedef struct KavrelSimPort KavrelSimPort;

/* What happens to the image. */
typedef enum KavrelSimEvent {
  kSimEventOpen = 1,     /* the image was loaded: a session opened it on a target where it
                            was not loaded yet */
  kSimEventRun = 2,      /* the image started running */
  kSimEventAbort = 3,    /* the image was aborted; its FIFOs were stopped */
  kSimEventReset = 4,    /* registers, FIFOs and interrupts went back to their initial state */
  kSimEventDownload = 5, /* as Reset, and FIFO depths went back to the bitfile's */
  kSimEventClose = 6,    /* the target's last session closed and the image goes away;
                            destroy follows */
  /* kavrelsim_setWaveforms: a model that writes a waveform trace of its logic
   * pauses it (Off) or resumes it (On); other models ignore both. */
  kSimEventWaveformsOff = 7,
  kSimEventWaveformsOn = 8
} KavrelSimEvent;

/* The simulated target's services to a model. Every function takes the model's
 * port, returns 0 or a code of sim_status_codes.h, and may be called from any
 * callback but indicatorRead (which may call only running) and from create. */
typedef struct KavrelSimHost {
  uint32_t size;    /* sizeof(KavrelSimHost) as the simulated target was built */
  uint32_t version; /* KAVREL_SIM_PLUGIN_VERSION of the simulated target */

  /* 1 while the image runs, else 0. */
  int32_t (*running)(KavrelSimPort* port);

  /* The model's configuration from the bitfile: the "config" object of a plugin's
   * entry (the entry itself for a built-in model), as JSON text, owned by the port. */
  const char* (*configText)(KavrelSimPort* port);
  /* A member of the configuration: a text (owned by the port) or an integer.
   * kSimStatusModelConfigMissing when there is no member of that name and type. */
  int32_t (*configString)(KavrelSimPort* port, const char* key, const char** value);
  int32_t (*configInteger)(KavrelSimPort* port, const char* key, int64_t* value);

  /* The bitfile's registers, FIFOs and interrupts by name (kSimStatusUnknownRegisterName,
   * kSimStatusUnknownFifoName, kSimStatusUnknownIrqName). */
  int32_t (*findRegister)(KavrelSimPort* port, const char* name, KavrelSimRegisterInfo* info);
  int32_t (*findFifo)(KavrelSimPort* port, const char* name, KavrelSimFifoInfo* info);
  int32_t (*findIrq)(KavrelSimPort* port, const char* name, uint32_t* number);

  /* A register's value, by offset; size must be its whole size in bytes
   * (kSimStatusRegisterLengthMismatch). setRegister writes controls and indicators
   * alike and tells no model of it; Bool registers store any non-zero byte as 1. */
  int32_t (*readRegister)(KavrelSimPort* port, uint32_t offset, void* value, size_t size);
  int32_t (*setRegister)(KavrelSimPort* port, uint32_t offset, const void* value, size_t size);

  /* The target's side of the FIFOs, by FIFO number. available: elements there to
   * take from a host-to-target FIFO, or room to push into a target-to-host one
   * (0 while the FIFO is stopped). take and push move as many of count elements as
   * there are (or as fit), at once, and report that number; nothing moves while the
   * FIFO is stopped. move carries elements from a host-to-target FIFO into a
   * target-to-host FIFO of the same element size without a copy in between. The
   * wrong direction gives kSimStatusFifoWrongDirection. */
  int32_t (*fifoAvailable)(KavrelSimPort* port, uint32_t fifo, size_t* count);
  int32_t (*takeElements)(KavrelSimPort* port, uint32_t fifo, void* data, size_t count,
                          size_t* taken);
  int32_t (*pushElements)(KavrelSimPort* port, uint32_t fifo, const void* data, size_t count,
                          size_t* pushed);
  int32_t (*moveElements)(KavrelSimPort* port, uint32_t from, uint32_t to, size_t* moved);

  /* Asserts interrupts (bit n for interrupt n); undeclared bits give
   * kSimStatusUnknownIrq and raise nothing. */
  int32_t (*raiseIrqs)(KavrelSimPort* port, uint32_t irqs);

  /* Asks for a tick every microseconds (0: none) while the image runs. Takes effect
   * at the next run; call it from create to tick from the first run. */
  int32_t (*setTickInterval)(KavrelSimPort* port, uint32_t microseconds);

  /* Added later in version 1; present when size covers them. */

  /* The sentence that kavrelsim_lastErrorText gives for the failure the model is
   * about to return from create, registerRead, registerWrite or hostWaits, on the
   * calling thread (copied). */
  int32_t (*setFailureText)(KavrelSimPort* port, const char* text);
  /* The bitfile's index-th register or FIFO, in the bitfile's order, with its name
   * (owned by the port); kSimStatusUnknownRegister or kSimStatusUnknownFifo past the
   * last one. */
  int32_t (*registerAtIndex)(KavrelSimPort* port, uint32_t index, KavrelSimRegisterInfo* info,
                             const char** name);
  int32_t (*fifoAtIndex)(KavrelSimPort* port, uint32_t index, KavrelSimFifoInfo* info,
                         const char** name);
  /* The bits of the interrupts the bitfile declares. */
  int32_t (*declaredIrqs)(KavrelSimPort* port, uint32_t* irqs);

  /* The target's clock (docs/virtual-time.md), present when size covers them. A
   * model that measures time asks now instead of the system's clock, so that it
   * follows a virtual clock too. */
  /* The target's time in nanoseconds: since the target was made (wall clock), or
   * its virtual time. */
  int32_t (*now)(KavrelSimPort* port, uint64_t* nanoseconds);
  /* Asks for call(context) at the target's time nanoseconds (at once when that has
   * passed), from the simulated target's thread, as a tick comes. Calls due at one
   * time come in the order of the models in the bitfile, then in the order they
   * were asked for. Abort, reset, download and the last close drop the calls not
   * made yet, and wait for one being made, as they stop the tick. */
  int32_t (*callAt)(KavrelSimPort* port, uint64_t nanoseconds, void (*call)(void* context),
                    void* context);
  /* 1 when the target's clock is virtual, else 0. */
  int32_t (*virtualClock)(KavrelSimPort* port);
  /* A model that clocks a design tells the target its cycle count, which
   * kavrelsim_cycleCount gives the program. */
  int32_t (*setCycleCount)(KavrelSimPort* port, uint64_t cycles);

  /* Added later in version 1, present when size covers them. */
  /* The name of interrupt number (owned by the port); kSimStatusUnknownIrq when
   * the bitfile declares none of that number. */
  int32_t (*irqName)(KavrelSimPort* port, uint32_t number, const char** name);
  /* A model's own check and description of its configuration (checkConfig and
   * describeConfig below). Called from any other callback they give
   * kSimStatusInvalidArgument. */
  /* checkConfig: refuses the configuration. member names the member at fault, or
   * is NULL for the entry as a whole; why says what is wrong with it. The sentence
   * open and kavrelsim_checkBitfile give is the entry's place, the member and why
   * ("model[2].from: no FIFO is named \"In\""). Returns kSimStatusBitfileInvalid,
   * for checkConfig to return. */
  int32_t (*configInvalid)(KavrelSimPort* port, const char* member, const char* why);
  /* checkConfig: takes a FIFO's elements for this model alone, so that no two
   * models of an image take the same elements; kSimStatusBitfileInvalid when
   * another model of the bitfile took it already. */
  int32_t (*claimFifo)(KavrelSimPort* port, uint32_t fifo);
  /* describeConfig: one member of the model's entry in the bitfile's description
   * (kavrelsim_describeBitfile), its value as JSON text; and the one line that
   * tools show for the model ("In -> Out"). */
  int32_t (*describeMember)(KavrelSimPort* port, const char* key, const char* json);
  int32_t (*describeSummary)(KavrelSimPort* port, const char* text);
} KavrelSimHost;

/* A model, as the plugin's entry point describes it. Every callback may be NULL. */
typedef struct KavrelSimModel {
  uint32_t size;    /* sizeof(KavrelSimModel) as the plugin was built */
  uint32_t version; /* KAVREL_SIM_PLUGIN_VERSION the plugin was built for */
  const char* name; /* the model's name, for messages */

  /* Makes one instance for an image. host and port stay valid until destroy.
   * *model receives the instance's state, passed to every other callback. A
   * negative result refuses the image: the open fails with kSimStatusModelRefused. */
  int32_t (*create)(const KavrelSimHost* host, KavrelSimPort* port, void** model);
  /* The image went away (after kSimEventClose), or its open failed after create. */
  void (*destroy)(void* model);

  /* The image's events, in order, never two at once. */
  void (*event)(void* model, KavrelSimEvent event);
  /* The host wrote a control; value holds its new contents, size bytes. */
  void (*registerWritten)(void* model, uint32_t offset, const void* value, size_t size);
  /* The host is reading an indicator: value holds the contents it gets, already
   * copied out, and the model may change them for the next read (a counter).
   * Called with the image's register lock held: call only host->running. */
  void (*indicatorRead)(void* model, uint32_t offset, void* value, size_t size);
  /* Elements arrived in a host-to-target FIFO (written, or acquired and released);
   * available is what the target can take now. */
  void (*fifoData)(void* model, uint32_t fifo, size_t available);
  /* The host made room in a target-to-host FIFO that the model waits for room in
   * (a push or move of the model found or left it full, or the model asked
   * fifoAvailable since it was last told), by a read or a release; or the host
   * started the FIFO. room is what the target can push now. */
  void (*fifoSpace)(void* model, uint32_t fifo, size_t room);
  /* The periodic tick, from the simulated target's thread, while the image runs. */
  void (*tick)(void* model);

  /* Added later in version 1; they count as NULL when the plugin's size does not
   * cover them. They serve models that hold state the host reaches through the
   * image, such as a clocked design, and may fail the host's call. None is called
   * with a lock of the image held, so they may call every host function. */

  /* The host reads a register (a control or an indicator): return 0 with value,
   * size bytes, filled in, KAVREL_SIM_PASS to leave the read to the stored value
   * (and to indicatorRead), or a negative code that the host's read fails with. */
  int32_t (*registerRead)(void* model, uint32_t offset, void* value, size_t size);
  /* The host wrote a control, already stored: 0 (or KAVREL_SIM_PASS), or a negative
   * code that the host's write fails with. registerWritten follows a success. */
  int32_t (*registerWrite)(void* model, uint32_t offset, const void* value, size_t size);
  /* A host thread waits for FIFO data, FIFO room or interrupts that are not there
   * yet. A model that advances its logic on demand advances it by a step and
   * returns KAVREL_SIM_ADVANCED, after which the thread looks again (and calls again
   * while it still waits); 0 lets the thread wait as usual; a negative code ends the
   * wait with that code. A step should take a millisecond or so at most. */
  int32_t (*hostWaits)(void* model);

  /* Added later in version 1: a model that checks and describes its own
   * configuration, so that a bitfile's mistakes are told with their place before
   * any image is made. They count as NULL when the plugin's size does not cover
   * them. The built-in models are written this way; a plugin's are called when
   * open loads it, before create. No image exists during either call: only the
   * configuration, find, AtIndex and declaredIrqs host functions answer, with the
   * bitfile's declarations (a FIFO's depth as declared), and configInvalid,
   * claimFifo, describeMember and describeSummary. */

  /* The names of the members the configuration may hold, ending with NULL; any
   * other member refuses the bitfile (with the name probably meant). NULL lets
   * any member through. */
  const char* const* members;
  /* Checks the configuration against the bitfile: 0, or a negative code, after
   * host->configInvalid for a sentence that names the member at fault. */
  int32_t (*checkConfig)(const KavrelSimHost* host, KavrelSimPort* port);
  /* Describes a configuration that passed checkConfig, through
   * host->describeMember and host->describeSummary: 0 or a negative code. */
  int32_t (*describeConfig)(const KavrelSimHost* host, KavrelSimPort* port);
} KavrelSimModel;

/* registerRead: the model leaves the read to the simulated target. */
#define KAVREL_SIM_PASS 1
/* hostWaits: the model advanced; the waiting thread looks again. */
#define KAVREL_SIM_ADVANCED 1

/* The entry point: the model the library provides for a simulated target of
 * interface version simVersion, or NULL when it cannot serve that version. The
 * KavrelSimModel must stay valid while the library is loaded. */
typedef const KavrelSimModel* (*KavrelSimPluginEntry)(uint32_t simVersion);

/* Defines the entry point in a plugin's source, in C or C++:
 *   KAVREL_SIM_PLUGIN_ENTRY { return simVersion >= 1 ? &myModel : NULL; } */
#ifdef __cplusplus
#define KAVREL_SIM_PLUGIN_EXTERN_C extern "C"
#else
#define KAVREL_SIM_PLUGIN_EXTERN_C
#endif
#define KAVREL_SIM_PLUGIN_ENTRY                                             \
  KAVREL_SIM_PLUGIN_EXTERN_C KAVREL_SIM_PLUGIN_EXPORT const KavrelSimModel* \
  kavrelsim_plugin_entry(uint32_t simVersion)

#ifdef __cplusplus
}
#endif

#endif /* KAVREL_SIM_KAVREL_SIM_PLUGIN_H */
