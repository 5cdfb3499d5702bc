#include "kavrel/version_wrappers.h"

#include "errors/exception.h"

namespace trevo {
namespace {

[[noreturn]] void refuse() {
  oxerr::raise(kStatusNotSupported);
}

}  // namespace

void FpgaSessionWrapper::setFifoProperty(uint32_t, uint32_t, int32_t, const void*, size_t) {
  refuse();
}
void FpgaSessionWrapper::getFifoProperty(uint32_t, uint32_t, int32_t, void*, size_t) {
  refuse();
}
void FpgaSessionWrapper::commitFifoConfiguration(uint32_t) {
  refuse();
}
uint32_t FpgaSessionWrapper::getFpgaViState() {
  refuse();
}
void FpgaSessionWrapper::readFifoComposite(uint32_t, void*, uint32_t, size_t, uint32_t, bool*,
                                           size_t*) {
  refuse();
}
void FpgaSessionWrapper::writeFifoComposite(uint32_t, const void*, uint32_t, size_t, uint32_t,
                                            bool*, size_t*) {
  refuse();
}
void FpgaSessionWrapper::acquireFifoReadElementsComposite(uint32_t, void**, uint32_t, size_t,
                                                          uint32_t, bool*, size_t*, size_t*) {
  refuse();
}
void FpgaSessionWrapper::acquireFifoWriteElementsComposite(uint32_t, void**, uint32_t, size_t,
                                                           uint32_t, bool*, size_t*, size_t*) {
  refuse();
}

void FpgaSession171Wrapper::setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                            const void* value, size_t size) {
  oxerr::checkedCall(
      [&](CallStatus* s) { session1_->setFifoProperty(fifo, property, typeCode, value, size, s); });
}
void FpgaSession171Wrapper::getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                            void* value, size_t size) {
  oxerr::checkedCall(
      [&](CallStatus* s) { session1_->getFifoProperty(fifo, property, typeCode, value, size, s); });
}
void FpgaSession171Wrapper::commitFifoConfiguration(uint32_t fifo) {
  oxerr::checkedCall([&](CallStatus* s) { session1_->commitFifoConfiguration(fifo, s); });
}

uint32_t FpgaSession180Wrapper::getFpgaViState() {
  return oxerr::checkedCall([&](CallStatus* s) { return session2_->getFpgaViState(s); });
}

void FpgaSession185Wrapper::readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize,
                                              size_t count, uint32_t timeout, bool* timedOut,
                                              size_t* remaining) {
  oxerr::checkedCall([&](CallStatus* s) {
    session3_->readFifoComposite(fifo, data, elementSize, count, timeout, timedOut, remaining, s);
  });
}
void FpgaSession185Wrapper::writeFifoComposite(uint32_t fifo, const void* data,
                                               uint32_t elementSize, size_t count, uint32_t timeout,
                                               bool* timedOut, size_t* remaining) {
  oxerr::checkedCall([&](CallStatus* s) {
    session3_->writeFifoComposite(fifo, data, elementSize, count, timeout, timedOut, remaining, s);
  });
}
void FpgaSession185Wrapper::acquireFifoReadElementsComposite(uint32_t fifo, void** elements,
                                                             uint32_t elementSize, size_t count,
                                                             uint32_t timeout, bool* timedOut,
                                                             size_t* acquired, size_t* remaining) {
  oxerr::checkedCall([&](CallStatus* s) {
    session3_->acquireFifoReadElementsComposite(fifo, elements, elementSize, count, timeout,
                                                timedOut, acquired, remaining, s);
  });
}
void FpgaSession185Wrapper::acquireFifoWriteElementsComposite(uint32_t fifo, void** elements,
                                                              uint32_t elementSize, size_t count,
                                                              uint32_t timeout, bool* timedOut,
                                                              size_t* acquired, size_t* remaining) {
  oxerr::checkedCall([&](CallStatus* s) {
    session3_->acquireFifoWriteElementsComposite(fifo, elements, elementSize, count, timeout,
                                                 timedOut, acquired, remaining, s);
  });
}

std::unique_ptr<FpgaSessionWrapper> makeVersionWrapper(IFpgaSession* session) {
  switch (session->getInterfaceVersion()) {
    case 0:
      return std::make_unique<FpgaSessionWrapper>(session);
    case 1:
      return std::make_unique<FpgaSession171Wrapper>(static_cast<IFpgaSession1*>(session));
    case 2:
      return std::make_unique<FpgaSession180Wrapper>(static_cast<IFpgaSession2*>(session));
    default:
      return std::make_unique<FpgaSession185Wrapper>(static_cast<IFpgaSession3*>(session));
  }
}

}  // namespace trevo
