/*
 * A model for the tests: it records what the simulated target tells it and shows
 * it through functions of its own, which a test reaches by loading this library
 * itself (the same file the bitfile names, so the same copy in the process).
 *
 * Configuration (all optional): "tickMicroseconds" asks for a tick, "tickSleep"
 * (microseconds) makes each tick last that long, "refuse" makes create fail with
 * that code, "control"/"echo" name a U32 control whose writes it echoes doubled
 * into a U32 indicator, "in"/"out" name U32 FIFOs whose elements it copies plus 1,
 * "ticks" names a U32 indicator that counts the ticks.
 */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "kavrel_sim/kavrel_sim_plugin.h"

static atomic_long ticks, violations, inTick, created, destroyed, stopped;
static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;
static char eventLog[4096];
static const KavrelSimHost* theHost;
static KavrelSimPort* thePort;

typedef struct Probe {
  const KavrelSimHost* host;
  KavrelSimPort* port;
  int64_t tickSleep;
  uint32_t control, echo, ticksRegister;
  uint32_t in, out;
  int hasEcho, hasFifos, hasTicks;
  pthread_mutex_t lock;
} Probe;

static void note(const char* what) {
  pthread_mutex_lock(&logLock);
  if (strlen(eventLog) + strlen(what) + 2 < sizeof eventLog) {
    if (eventLog[0]) strcat(eventLog, " ");
    strcat(eventLog, what);
  }
  pthread_mutex_unlock(&logLock);
}

static int registerNamed(Probe* p, const char* key, uint32_t* offset) {
  const char* name = NULL;
  KavrelSimRegisterInfo info;
  if (p->host->configString(p->port, key, &name) != 0) return 0;
  if (p->host->findRegister(p->port, name, &info) != 0) return 0;
  *offset = info.offset;
  return 1;
}

static int fifoNamed(Probe* p, const char* key, uint32_t* number) {
  const char* name = NULL;
  KavrelSimFifoInfo info;
  if (p->host->configString(p->port, key, &name) != 0) return 0;
  if (p->host->findFifo(p->port, name, &info) != 0) return 0;
  *number = info.number;
  return 1;
}

static Probe probe; /* one image at a time in these tests */

static int32_t create(const KavrelSimHost* host, KavrelSimPort* port, void** model) {
  int64_t value = 0;
  Probe* p = &probe;
  if (host->configInteger(port, "refuse", &value) == 0) return (int32_t)value;
  memset(p, 0, sizeof *p);
  p->host = host;
  p->port = port;
  pthread_mutex_init(&p->lock, NULL);
  if (host->configInteger(port, "tickMicroseconds", &value) == 0)
    host->setTickInterval(port, (uint32_t)value);
  if (host->configInteger(port, "tickSleep", &value) == 0) p->tickSleep = value;
  p->hasEcho = registerNamed(p, "control", &p->control) && registerNamed(p, "echo", &p->echo);
  p->hasTicks = registerNamed(p, "ticks", &p->ticksRegister);
  p->hasFifos = fifoNamed(p, "in", &p->in) && fifoNamed(p, "out", &p->out);
  theHost = host;
  thePort = port;
  atomic_store(&stopped, 1);
  atomic_fetch_add(&created, 1);
  note("create");
  *model = p;
  return 0;
}

static void destroy(void* model) {
  Probe* p = model;
  if (atomic_load(&inTick)) atomic_fetch_add(&violations, 1);
  pthread_mutex_destroy(&p->lock);
  theHost = NULL;
  thePort = NULL;
  atomic_fetch_add(&destroyed, 1);
  note("destroy");
}

static void event(void* model, KavrelSimEvent e) {
  static const char* names[] = {"?", "open", "run", "abort", "reset", "download", "close"};
  (void)model;
  if (e != kSimEventRun && e != kSimEventOpen) {
    /* The tick has stopped by now: none may be running, none may come. */
    if (atomic_load(&inTick)) atomic_fetch_add(&violations, 1);
    atomic_store(&stopped, 1);
  }
  if (e == kSimEventRun) atomic_store(&stopped, 0);
  note(e >= 1 && e <= 6 ? names[e] : "?");
}

static void registerWritten(void* model, uint32_t offset, const void* value, size_t size) {
  Probe* p = model;
  uint32_t v;
  if (!p->hasEcho || offset != p->control || size != sizeof v) return;
  memcpy(&v, value, sizeof v);
  v *= 2;
  p->host->setRegister(p->port, p->echo, &v, sizeof v);
}

/* Copies what is there from in to out, each element plus 1, as far as out has room. */
static void pump(Probe* p) {
  uint32_t buffer[64];
  size_t available = 0, room = 0, n = 0, i;
  if (!p->hasFifos || !p->host->running(p->port)) return;
  pthread_mutex_lock(&p->lock);
  while (p->host->fifoAvailable(p->port, p->in, &available) == 0 && available > 0 &&
         p->host->fifoAvailable(p->port, p->out, &room) == 0 && room > 0) {
    n = available < room ? available : room;
    if (n > 64) n = 64;
    p->host->takeElements(p->port, p->in, buffer, n, &n);
    for (i = 0; i < n; ++i) ++buffer[i];
    p->host->pushElements(p->port, p->out, buffer, n, &n);
  }
  pthread_mutex_unlock(&p->lock);
}

static void fifoData(void* model, uint32_t fifo, size_t available) {
  Probe* p = model;
  (void)available;
  if (fifo == p->in) pump(p);
}

static void fifoSpace(void* model, uint32_t fifo, size_t room) {
  Probe* p = model;
  (void)room;
  if (fifo == p->out) pump(p);
}

static void tick(void* model) {
  Probe* p = model;
  uint32_t n;
  atomic_store(&inTick, 1);
  if (atomic_load(&stopped)) atomic_fetch_add(&violations, 1);
  n = (uint32_t)(atomic_fetch_add(&ticks, 1) + 1);
  if (p->hasTicks) p->host->setRegister(p->port, p->ticksRegister, &n, sizeof n);
  if (p->tickSleep > 0) usleep((useconds_t)p->tickSleep);
  atomic_store(&inTick, 0);
}

static const KavrelSimModel kProbe = {
    sizeof(KavrelSimModel),
    KAVREL_SIM_PLUGIN_VERSION,
    "probe",
    create,
    destroy,
    event,
    registerWritten,
    NULL,
    fifoData,
    fifoSpace,
    tick,
    NULL, /* registerRead */
    NULL, /* registerWrite */
    NULL, /* hostWaits */
    NULL, /* members */
    NULL, /* checkConfig */
    NULL, /* describeConfig */
};

KAVREL_SIM_PLUGIN_ENTRY {
  return simVersion >= 1 ? &kProbe : NULL;
}

/* -- what the tests read ----------------------------------------------------------- */

KAVREL_SIM_PLUGIN_EXPORT long probe_count(const char* what) {
  if (strcmp(what, "ticks") == 0) return atomic_load(&ticks);
  if (strcmp(what, "violations") == 0) return atomic_load(&violations);
  if (strcmp(what, "inTick") == 0) return atomic_load(&inTick);
  if (strcmp(what, "created") == 0) return atomic_load(&created);
  if (strcmp(what, "destroyed") == 0) return atomic_load(&destroyed);
  return -1;
}

/* The events so far, separated by spaces, copied into out. */
KAVREL_SIM_PLUGIN_EXPORT void probe_events(char* out, size_t size) {
  pthread_mutex_lock(&logLock);
  snprintf(out, size, "%s", eventLog);
  pthread_mutex_unlock(&logLock);
}

/* The host functions and the port of the instance alive now (NULL when none). */
KAVREL_SIM_PLUGIN_EXPORT const KavrelSimHost* probe_host(void) {
  return theHost;
}
KAVREL_SIM_PLUGIN_EXPORT KavrelSimPort* probe_port(void) {
  return thePort;
}
