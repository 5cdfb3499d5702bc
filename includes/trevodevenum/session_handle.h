// The layout of a session handle, shared by the session table and the services
// that hand handles out: slot index in bits 31-16, tag in bits 11-0, flag bits
// 12-15 (bit 14 marks resource-addressed calls). The flag bits are the caller's:
// a handle with any of them set names the same session as the handle issued.
#pragma once

#include <cstdint>

namespace trevo {

inline constexpr uint32_t kHandleSlotShift = 16;
inline constexpr uint32_t kHandleTagMask = 0x0FFF;
inline constexpr uint32_t kHandleFlagMask = 0xF000;
inline constexpr uint32_t kHandleResourceFlag = 0x4000;
// The highest slot index a handle can name.
inline constexpr uint32_t kHandleMaxSlot = 0xFFFF;

constexpr uint32_t handleSlot(uint32_t handle) {
  return handle >> kHandleSlotShift;
}
constexpr uint32_t handleTag(uint32_t handle) {
  return handle & kHandleTagMask;
}
constexpr uint32_t makeHandle(uint32_t slot, uint32_t tag) {
  return (slot << kHandleSlotShift) | (tag & kHandleTagMask);
}
// Whether calls on the handle address registers and FIFOs through resources.
constexpr bool isResourceAddressed(uint32_t handle) {
  return (handle & kHandleResourceFlag) != 0;
}
// The handle as it was issued, without the caller's flag bits.
constexpr uint32_t issuedHandle(uint32_t handle) {
  return handle & ~kHandleFlagMask;
}

}  // namespace trevo
