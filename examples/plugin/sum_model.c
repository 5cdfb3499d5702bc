/*
 * kavrel-sum-model: a model of FPGA logic for the simulated target, as a plugin.
 *
 * The logic it models sums blocks of samples: every BlockSize I32 samples that the
 * host writes to one FIFO become one I64 sum in another FIFO, the Blocks indicator
 * counts the sums, and an interrupt is raised for each one. Its bitfile
 * (examples/bitfiles/sum.json) names this library and tells it, in its "config"
 * object, which FIFOs, registers and interrupt to use.
 *
 * The model works only through the KavrelSimHost functions it is given; it keeps
 * its state under a mutex, because the host's threads call it at the same time.
 */
#include <pthread.h>
#include <stdlib.h>

#include "kavrel_sim/kavrel_sim_plugin.h"

/* Element type numbers (kavrel_sim.h): the FIFOs must carry these. */
enum { kTypeI32 = 7, kTypeI64 = 8, kMaxBlock = 4096 };

typedef struct SumModel {
  const KavrelSimHost* host;
  KavrelSimPort* port;
  uint32_t input;       /* FIFO of I32 samples, host to target */
  uint32_t output;      /* FIFO of I64 sums, target to host */
  uint32_t blockSize;   /* offset of the U32 control BlockSize */
  uint32_t blocks;      /* offset of the U32 indicator Blocks */
  uint32_t irq;         /* interrupt number */
  pthread_mutex_t lock; /* guards what follows, and keeps blocks whole */
  uint32_t summed;
  int32_t samples[kMaxBlock];
} SumModel;

/* The FIFO that a member of the configuration names, if it carries the type. */
static int32_t fifoNamed(SumModel* m, const char* key, uint32_t type, uint32_t* number) {
  const char* name = NULL;
  KavrelSimFifoInfo info;
  int32_t code = m->host->configString(m->port, key, &name);
  if (code == 0) code = m->host->findFifo(m->port, name, &info);
  if (code == 0 && info.elementType != type) code = kSimStatusFifoTypeMismatch;
  if (code == 0) *number = info.number;
  return code;
}

static int32_t registerNamed(SumModel* m, const char* key, uint32_t* offset) {
  const char* name = NULL;
  KavrelSimRegisterInfo info;
  int32_t code = m->host->configString(m->port, key, &name);
  if (code == 0) code = m->host->findRegister(m->port, name, &info);
  if (code == 0) *offset = info.offset;
  return code;
}

static int32_t create(const KavrelSimHost* host, KavrelSimPort* port, void** model) {
  const char* irqName = NULL;
  int32_t code;
  SumModel* m = calloc(1, sizeof *m);
  if (m == NULL) return kSimStatusOutOfMemory;
  m->host = host;
  m->port = port;
  code = fifoNamed(m, "input", kTypeI32, &m->input);
  if (code == 0) code = fifoNamed(m, "output", kTypeI64, &m->output);
  if (code == 0) code = registerNamed(m, "blockSize", &m->blockSize);
  if (code == 0) code = registerNamed(m, "blocks", &m->blocks);
  if (code == 0) code = host->configString(port, "irq", &irqName);
  if (code == 0) code = host->findIrq(port, irqName, &m->irq);
  if (code != 0) {
    free(m);
    return code;
  }
  pthread_mutex_init(&m->lock, NULL);
  *model = m;
  return 0;
}

static void destroy(void* model) {
  SumModel* m = model;
  pthread_mutex_destroy(&m->lock);
  free(m);
}

/* Sums every whole block that is there, as long as the output has room. */
static void process(SumModel* m) {
  const KavrelSimHost* h = m->host;
  uint32_t n = 0;
  size_t available = 0, room = 0, moved = 0;
  if (!h->running(m->port)) return;
  pthread_mutex_lock(&m->lock);
  h->readRegister(m->port, m->blockSize, &n, sizeof n);
  if (n == 0 || n > kMaxBlock) n = kMaxBlock; /* the bitfile allows 1 to 4096 */
  while (h->fifoAvailable(m->port, m->input, &available) == 0 && available >= n &&
         h->fifoAvailable(m->port, m->output, &room) == 0 && room >= 1) {
    int64_t sum = 0;
    uint32_t i;
    h->takeElements(m->port, m->input, m->samples, n, &moved);
    for (i = 0; i < n; ++i) sum += m->samples[i];
    h->pushElements(m->port, m->output, &sum, 1, &moved);
    ++m->summed;
    h->setRegister(m->port, m->blocks, &m->summed, sizeof m->summed);
    h->raiseIrqs(m->port, 1u << m->irq);
  }
  pthread_mutex_unlock(&m->lock);
}

static void event(void* model, KavrelSimEvent e) {
  SumModel* m = model;
  if (e == kSimEventReset || e == kSimEventDownload) {
    /* The image's registers went back to their initial values; so does the count. */
    pthread_mutex_lock(&m->lock);
    m->summed = 0;
    pthread_mutex_unlock(&m->lock);
  }
  if (e == kSimEventRun) process(m);
}

static void fifoData(void* model, uint32_t fifo, size_t available) {
  SumModel* m = model;
  (void)available;
  if (fifo == m->input) process(m);
}

static void fifoSpace(void* model, uint32_t fifo, size_t room) {
  SumModel* m = model;
  (void)room;
  if (fifo == m->output) process(m);
}

static const KavrelSimModel kSumModel = {
    sizeof(KavrelSimModel),
    KAVREL_SIM_PLUGIN_VERSION,
    "sum of sample blocks",
    create,
    destroy,
    event,
    NULL, /* registerWritten: BlockSize is read when a block is summed */
    NULL, /* indicatorRead */
    fifoData,
    fifoSpace,
    NULL, /* tick: the model acts when data arrives */
    NULL, /* registerRead: the registers are the image's */
    NULL, /* registerWrite */
    NULL, /* hostWaits: the model acts at once, never on demand */
    NULL, /* members, checkConfig, describeConfig: create checks the config */
    NULL,
    NULL,
};

KAVREL_SIM_PLUGIN_ENTRY {
  return simVersion >= KAVREL_SIM_PLUGIN_VERSION ? &kSumModel : NULL;
}
