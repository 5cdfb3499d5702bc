// FIFO data: reads, writes and acquired regions for every element type and for
// composite elements, and the release of acquired regions. Composite transfers
// exist from interface version 3 on and go through the session's version wrapper.
#include <utility>

#include "source/kavrel/entry_frame.h"

using trevo::CallStatus;
using trevo::checkedCall;
using trevo::SessionCall;
using trevo::sharedCall;

namespace {

// A timeout keeps the remaining count the service reported; any other failure
// leaves none.
void clearRemaining(oxerr::Status code, size_t* elementsRemaining) {
  if (elementsRemaining != nullptr && code != kStatusFifoTimeout) *elementsRemaining = 0;
}

// transfer(call, fifo, timedOut) makes the checked call on the resolved FIFO; the
// service's timed-out flag on a call that passed becomes kStatusFifoTimeout.
template <typename Transfer, typename Clear>
oxerr::Status timedTransfer(KavrelSession session, uint32_t fifo, Transfer& transfer,
                            Clear&& clear) {
  return sharedCall(
      session,
      [&](SessionCall& call) {
        bool timedOut = false;
        transfer(call, call.resolveFifo(fifo), &timedOut);
        if (timedOut) call.merge(kStatusFifoTimeout);
      },
      std::forward<Clear>(clear));
}

// One read or write.
template <typename Transfer>
oxerr::Status transferCall(KavrelSession session, uint32_t fifo, size_t* elementsRemaining,
                           Transfer&& transfer) {
  return timedTransfer(session, fifo, transfer,
                       [&](oxerr::Status code) { clearRemaining(code, elementsRemaining); });
}

// One acquire: as a transfer, and a failed one (a timeout included) hands out no
// region.
template <typename Element, typename Transfer>
oxerr::Status acquireCall(KavrelSession session, uint32_t fifo, Element** elements,
                          size_t* elementsAcquired, size_t* elementsRemaining,
                          Transfer&& transfer) {
  return timedTransfer(session, fifo, transfer, [&](oxerr::Status code) {
    *elementsAcquired = 0;
    *elements = nullptr;
    clearRemaining(code, elementsRemaining);
  });
}

}  // namespace

// One copy export: Direction is Read (into data) or Write (from data), and op the
// session operation's spelling of it.
#define KAVREL_DEFINE_FIFO_COPY_(Direction, op, Name, DataType)                                    \
  KAVREL_EXPORT KavrelStatus KavrelDll_##Direction##Fifo##Name(                                    \
      KavrelSession session, uint32_t fifo, DataType* data, size_t number, uint32_t timeout,       \
      size_t* elementsRemaining) {                                                                 \
    if (data == nullptr) return kStatusInvalidParameter;                                           \
    return transferCall(                                                                           \
        session, fifo, elementsRemaining, [&](SessionCall& call, uint32_t f, bool* timedOut) {     \
          checkedCall([&](CallStatus* s) {                                                         \
            call.session.op##Fifo##Name(f, data, number, timeout, timedOut, elementsRemaining, s); \
          });                                                                                      \
        });                                                                                        \
  }

// One acquire export: Direction is Read or Write.
#define KAVREL_DEFINE_FIFO_ACQUIRE_(Direction, Name, CType)                                 \
  KAVREL_EXPORT KavrelStatus KavrelDll_AcquireFifo##Direction##Elements##Name(              \
      KavrelSession session, uint32_t fifo, CType** elements, size_t elementsRequested,     \
      uint32_t timeout, size_t* elementsAcquired, size_t* elementsRemaining) {              \
    if (elements == nullptr || elementsAcquired == nullptr) return kStatusInvalidParameter; \
    return acquireCall(session, fifo, elements, elementsAcquired, elementsRemaining,        \
                       [&](SessionCall& call, uint32_t f, bool* timedOut) {                 \
                         checkedCall([&](CallStatus* s) {                                   \
                           call.session.acquireFifo##Direction##Elements##Name(             \
                               f, elements, elementsRequested, timeout, timedOut,           \
                               elementsAcquired, elementsRemaining, s);                     \
                         });                                                                \
                       });                                                                  \
  }

#define KAVREL_DEFINE_FIFO_DATA_FUNCTIONS_(Name, CType)     \
  KAVREL_DEFINE_FIFO_COPY_(Read, read, Name, CType)         \
  KAVREL_DEFINE_FIFO_COPY_(Write, write, Name, const CType) \
  KAVREL_DEFINE_FIFO_ACQUIRE_(Read, Name, CType)            \
  KAVREL_DEFINE_FIFO_ACQUIRE_(Write, Name, CType)

KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_DEFINE_FIFO_DATA_FUNCTIONS_)

// The Composite copy and acquire of one direction: Direction is Read or Write, op
// the wrapper's spelling of it, and Data what the copy's data points to. The
// wrapper makes the checked call, and refuses below interface version 3. The
// export's count is 32 bits wide and the operation's is the platform's size, so it
// widens here, the one place the two meet.
#define KAVREL_DEFINE_FIFO_COMPOSITE_FUNCTIONS_(Direction, op, Data)                            \
  KAVREL_EXPORT KavrelStatus KavrelDll_##Direction##FifoComposite(                              \
      KavrelSession session, uint32_t fifo, Data* data, uint32_t elementSize, uint32_t number,  \
      uint32_t timeout, size_t* elementsRemaining) {                                            \
    if (data == nullptr) return kStatusInvalidParameter;                                        \
    return transferCall(session, fifo, elementsRemaining,                                       \
                        [&](SessionCall& call, uint32_t f, bool* timedOut) {                    \
                          call.wrapper.op##FifoComposite(f, data, elementSize, size_t{number},  \
                                                         timeout, timedOut, elementsRemaining); \
                        });                                                                     \
  }                                                                                             \
  KAVREL_EXPORT KavrelStatus KavrelDll_AcquireFifo##Direction##ElementsComposite(               \
      KavrelSession session, uint32_t fifo, void** elements, uint32_t elementSize,              \
      uint32_t elementsRequested, uint32_t timeout, size_t* elementsAcquired,                   \
      size_t* elementsRemaining) {                                                              \
    if (elements == nullptr || elementsAcquired == nullptr) return kStatusInvalidParameter;     \
    return acquireCall(session, fifo, elements, elementsAcquired, elementsRemaining,            \
                       [&](SessionCall& call, uint32_t f, bool* timedOut) {                     \
                         call.wrapper.acquireFifo##Direction##ElementsComposite(                \
                             f, elements, elementSize, size_t{elementsRequested}, timeout,      \
                             timedOut, elementsAcquired, elementsRemaining);                    \
                       });                                                                      \
  }

KAVREL_DEFINE_FIFO_COMPOSITE_FUNCTIONS_(Read, read, void)
KAVREL_DEFINE_FIFO_COMPOSITE_FUNCTIONS_(Write, write, const void)

KAVREL_EXPORT KavrelStatus KavrelDll_ReleaseFifoElements(KavrelSession session, uint32_t fifo,
                                                         size_t elements) {
  return sharedCall(session, [&](SessionCall& call) {
    const uint32_t f = call.resolveFifo(fifo);
    checkedCall([&](CallStatus* s) { call.session.releaseFifoElements(f, elements, s); });
  });
}
