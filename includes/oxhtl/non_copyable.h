// Template utilities shared by the session core.
#pragma once

namespace oxhtl {

// A base that forbids copying and assignment of the classes derived from it.
template <typename Tag>
class NonCopyableT {
 protected:
  NonCopyableT() = default;
  ~NonCopyableT() = default;

 public:
  NonCopyableT(const NonCopyableT&) = delete;
  NonCopyableT& operator=(const NonCopyableT&) = delete;
};

}  // namespace oxhtl
