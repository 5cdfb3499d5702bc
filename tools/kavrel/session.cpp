#include "session.h"

#include "failure.h"
#include "kavrel_sim/kavrel_sim.h"
#include "sim_bridge.h"
#include "suggestion.h"

namespace kavrel_cli {

namespace {

// The declared target nearest to a resource name that is not declared.
std::string declaredSuggestion(const std::string& resource) {
  std::string name = resource;
  if (name.rfind(KAVREL_SIM_SERVER_PREFIX, 0) == 0)
    name.erase(0, sizeof KAVREL_SIM_SERVER_PREFIX - 1);
  std::optional<SimTargetList> targets;
  try {
    targets = simTargets();
  } catch (const ExportFailure&) {
    return "";
  }
  if (!targets) return "";
  std::vector<std::string> declared;
  for (const SimTargetRow& t : targets->targets)
    if (t.declared) declared.push_back(t.name);
  return didYouMean(name, declared);
}

}  // namespace

Session::Session(std::string bitfile, std::string resource, const char* signature,
                 uint32_t attribute)
    : bitfile_(std::move(bitfile)), resource_(std::move(resource)) {
  KavrelSession handle = 0;
  const int32_t status =
      KavrelDll_Open(bitfile_.c_str(), signature, resource_.c_str(), attribute, &handle);
  if (status < 0) {
    // The target's sentence names the cause: the member and place in the bitfile,
    // the plugin loader's message, the declared targets.
    std::string cause = simLastErrorText();
    if (status == kSimStatusUndeclaredResource) cause += declaredSuggestion(resource_);
    throw ExportFailure("KavrelDll_Open", status, "", cause);
  }
  openStatus_ = status;
  handle_ = handle;
}

Session::~Session() {
  // A session left open by an error path is given up without a word: the error
  // that got us here is what the user needs to see.
  if (handle_ != 0) KavrelDll_Close(handle_, 0);
}

int32_t Session::close(uint32_t attribute) {
  const KavrelSession handle = handle_;
  handle_ = 0;
  return check("KavrelDll_Close", KavrelDll_Close(handle, attribute));
}

void Session::loadModel() {
  if (modelLoaded_) return;
  modelLoaded_ = true;
  const char* contents = nullptr;
  const int32_t status = KavrelDll_GetBitfileContents(handle_, &contents);
  if (status < 0 || contents == nullptr) {
    modelProblem_ = "KavrelDll_GetBitfileContents failed: " + describeStatus(status);
    return;
  }
  try {
    model_ = parseBitfileModel(contents, bitfile_);
  } catch (const InputError& e) {
    modelProblem_ = e.what();
  }
}

const BitfileModel* Session::model() {
  loadModel();
  return model_ ? &*model_ : nullptr;
}

const std::string& Session::modelProblem() {
  loadModel();
  return modelProblem_;
}

}  // namespace kavrel_cli
