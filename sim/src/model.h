// The behaviour of a simulated image: what its FPGA logic does.
//
// An image holds a list of behaviours built from the bitfile's "model" section.
// Each is told what happens to the image and may act on it through an ImagePort.
// The built-in behaviours (loopback, counter, interrupt on write) are the first
// users of this interface; models loaded from elsewhere, or wrappers that inject
// faults, fit in the same place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitfile.h"

namespace kavrel_sim {

enum class ImageEvent {
  Load,      // the image was loaded onto the target (first open, or a new bitfile)
  Run,       // it started running
  Abort,     // it was stopped
  Reset,     // registers, FIFOs and interrupts went back to their initial state
  Download,  // it was downloaded again (a reset that also restores FIFO depths)
  Unload     // the target's last session closed and the image went away
};

// What a behaviour may do to the image. Registers, FIFOs and interrupts are named
// by their index in the bitfile (registers, fifos) or their number (interrupts).
class ImagePort {
 public:
  virtual bool running() const = 0;
  // Sets an indicator (or control) to the given bytes, def.byteSize() of them.
  virtual void setRegister(size_t reg, const void* bytes) = 0;
  // Target side of the FIFOs; each returns the number of elements moved.
  virtual size_t pushElements(size_t fifo, const void* data, size_t count) = 0;
  virtual size_t takeElements(size_t fifo, void* data, size_t count) = 0;
  virtual size_t moveElements(size_t from, size_t to) = 0;
  virtual void raiseIrqs(uint32_t irqs) = 0;

 protected:
  ~ImagePort() = default;
};

class Behaviour {
 public:
  virtual ~Behaviour() = default;
  // Called after the image changed state.
  virtual void onImageEvent(ImageEvent event, ImagePort& port);
  // Called after the host wrote a control; bytes holds its new value.
  virtual void onRegisterWritten(size_t reg, const uint8_t* bytes, size_t size, ImagePort& port);
  // Called while the host reads an indicator, after its value was copied out and
  // with the register lock held: the behaviour may change bytes (the stored value),
  // and must not call the port.
  virtual void onIndicatorRead(size_t reg, uint8_t* bytes, size_t size, bool running);
  // Called after the host side of a FIFO changed: elements were written, read or
  // released, or the FIFO started.
  virtual void onFifoChanged(size_t fifo, ImagePort& port);
};

// The behaviours the bitfile asks for.
std::vector<std::unique_ptr<Behaviour>> makeBehaviours(const Bitfile& bitfile);

}  // namespace kavrel_sim
