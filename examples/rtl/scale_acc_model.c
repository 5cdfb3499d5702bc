/*
 * scale-acc-model: the behaviour of scale_acc.sv as a plain C plugin, so that the
 * host program can be written and tested before (and beside) the RTL.
 *
 * Every I32 sample taken from Input is multiplied by Gain and added to a running
 * I64 sum that goes to Output; Count counts samples, Sum shows the sum, and the
 * CountReached interrupt is raised when Count reaches a non-zero Threshold.
 */
#include <pthread.h>
#include <stdlib.h>

#include "kavrel_sim/kavrel_sim_plugin.h"

enum { kChunk = 1024 };

typedef struct ScaleAcc {
  const KavrelSimHost* host;
  KavrelSimPort* port;
  uint32_t input, output, gain, count, threshold, sum, irq;
  pthread_mutex_t lock; /* guards what follows */
  uint32_t counted;
  int64_t total;
  int32_t samples[kChunk];
  int64_t sums[kChunk];
} ScaleAcc;

static int32_t find(ScaleAcc* m, const char* reg, uint32_t* offset) {
  KavrelSimRegisterInfo info;
  int32_t code = m->host->findRegister(m->port, reg, &info);
  if (code == 0) *offset = info.offset;
  return code;
}

static int32_t create(const KavrelSimHost* host, KavrelSimPort* port, void** model) {
  KavrelSimFifoInfo in, out;
  int32_t code;
  ScaleAcc* m = calloc(1, sizeof *m);
  if (m == NULL) return kSimStatusOutOfMemory;
  m->host = host;
  m->port = port;
  code = host->findFifo(port, "Input", &in);
  if (code == 0) code = host->findFifo(port, "Output", &out);
  if (code == 0) code = find(m, "Gain", &m->gain);
  if (code == 0) code = find(m, "Count", &m->count);
  if (code == 0) code = find(m, "Threshold", &m->threshold);
  if (code == 0) code = find(m, "Sum", &m->sum);
  if (code == 0) code = host->findIrq(port, "CountReached", &m->irq);
  if (code != 0) {
    free(m);
    return code;
  }
  m->input = in.number;
  m->output = out.number;
  pthread_mutex_init(&m->lock, NULL);
  *model = m;
  return 0;
}

static void destroy(void* model) {
  ScaleAcc* m = model;
  pthread_mutex_destroy(&m->lock);
  free(m);
}

/* Takes as many samples as the output has room for, a chunk at a time. */
static void process(ScaleAcc* m) {
  const KavrelSimHost* h = m->host;
  size_t available = 0, room = 0, n = 0, i;
  int32_t gain = 1;
  uint32_t threshold = 0;
  if (!h->running(m->port)) return;
  pthread_mutex_lock(&m->lock);
  h->readRegister(m->port, m->gain, &gain, sizeof gain);
  h->readRegister(m->port, m->threshold, &threshold, sizeof threshold);
  while (h->fifoAvailable(m->port, m->input, &available) == 0 && available > 0 &&
         h->fifoAvailable(m->port, m->output, &room) == 0 && room > 0) {
    if (available > room) available = room;
    if (available > kChunk) available = kChunk;
    h->takeElements(m->port, m->input, m->samples, available, &n);
    for (i = 0; i < n; ++i) {
      m->total += (int64_t)m->samples[i] * gain;
      m->sums[i] = m->total;
      if (++m->counted == threshold && threshold != 0) h->raiseIrqs(m->port, 1u << m->irq);
    }
    h->pushElements(m->port, m->output, m->sums, n, &n);
    h->setRegister(m->port, m->count, &m->counted, sizeof m->counted);
    h->setRegister(m->port, m->sum, &m->total, sizeof m->total);
  }
  pthread_mutex_unlock(&m->lock);
}

static void event(void* model, KavrelSimEvent e) {
  ScaleAcc* m = model;
  if (e == kSimEventReset || e == kSimEventDownload) {
    pthread_mutex_lock(&m->lock);
    m->counted = 0;
    m->total = 0;
    pthread_mutex_unlock(&m->lock);
  }
  if (e == kSimEventRun) process(m);
}

static void fifoData(void* model, uint32_t fifo, size_t available) {
  ScaleAcc* m = model;
  (void)available;
  if (fifo == m->input) process(m);
}

static void fifoSpace(void* model, uint32_t fifo, size_t room) {
  ScaleAcc* m = model;
  (void)room;
  if (fifo == m->output) process(m);
}

static const KavrelSimModel kScaleAcc = {
    sizeof(KavrelSimModel),
    KAVREL_SIM_PLUGIN_VERSION,
    "scale and accumulate",
    create,
    destroy,
    event,
    NULL, /* registerWritten: Gain and Threshold are read as samples come */
    NULL, /* indicatorRead */
    fifoData,
    fifoSpace,
    NULL, /* tick */
    NULL, /* registerRead */
    NULL, /* registerWrite */
    NULL, /* hostWaits */
    NULL, /* members */
    NULL, /* checkConfig */
    NULL, /* describeConfig */
};

KAVREL_SIM_PLUGIN_ENTRY {
  return simVersion >= KAVREL_SIM_PLUGIN_VERSION ? &kScaleAcc : NULL;
}
