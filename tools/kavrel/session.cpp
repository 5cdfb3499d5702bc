#include "session.h"

#include "failure.h"

namespace kavrel_cli {

Session::Session(std::string bitfile, std::string resource, const char* signature,
                 uint32_t attribute)
    : bitfile_(std::move(bitfile)), resource_(std::move(resource)) {
  KavrelSession handle = 0;
  openStatus_ = check("KavrelDll_Open", KavrelDll_Open(bitfile_.c_str(), signature,
                                                       resource_.c_str(), attribute, &handle));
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
