// Built with added_operation.h: the added row is an operation of the interface,
// of its version, in the table every part reads, and the refusing base and the
// fault model take it without a line written for it.
#include <type_traits>

#include "trevodevenum/refusing_fpga_session.h"
#include "trevodevenum/session_operation_info.h"

namespace {

using trevo::SessionOp;

static_assert(static_cast<size_t>(SessionOp::probeOperation) + 1 == trevo::kSessionOpCount,
              "an added operation goes at the end of the list");
static_assert(trevo::sessionOperation(SessionOp::probeOperation).version == 3);
static_assert(trevo::sessionOperation(SessionOp::probeOperation).resource ==
              trevo::SessionResource::Register);
static_assert(
    std::is_same_v<decltype(&trevo::IFpgaSession3::probeOperation),
                   uint32_t (trevo::IFpgaSession3::*)(uint32_t, bool*, oxerr::CallStatus*)>,
    "the interface declares it, with the call status last");

// A class that writes only its own lifetime: the refusing base answers the rest,
// the added operation too.
class Refused final : public trevo::RefusingFpgaSession {
 public:
  void close(uint32_t, oxerr::CallStatus*) override { delete this; }
  void release() override { delete this; }
};

}  // namespace

// Made and given up here, so that the class is complete and its table built.
void kavrelAddedOperationRefused() {
  trevo::IFpgaSession* session = new Refused;
  session->release();
}
