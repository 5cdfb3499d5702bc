// The wire's call numbers against the list of session operations: a build error
// when an operation names a call the wire lacks or carries a different number,
// and when the wire has a call that no operation names.
#include "kavrel_target.pb.h"
#include "trevodevenum/session_operation_info.h"

namespace kavrel_wire {
namespace {

namespace numbers {
using namespace kavrel::wire::v1;
constexpr int OP_NONE = 0;  // an operation without a unary call
}  // namespace numbers

#define KAVREL_WIRE_NUMBER_CHECK_(name, Return, Parameters, Arguments, reporting, version, \
                                  resource, waits, WIRE, number)                           \
  static_assert(numbers::OP_##WIRE == (number), "the wire's number of " #name);
TREVO_FOR_EACH_SESSION_OPERATION(KAVREL_WIRE_NUMBER_CHECK_)
#undef KAVREL_WIRE_NUMBER_CHECK_

constexpr bool everyCallHasAnOperation() {
  for (int call = kavrel::wire::v1::Op_MIN + 1; call <= kavrel::wire::v1::Op_MAX; ++call) {
    bool named = false;
    for (const trevo::SessionOperationInfo& op : trevo::kSessionOperations)
      named = named || op.wire == call;
    if (!named) return false;
  }
  return true;
}
static_assert(everyCallHasAnOperation(), "a call of the wire that no session operation names");

}  // namespace
}  // namespace kavrel_wire
