// One open session on a target, closed when the object goes away.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "bitfile_model.h"
#include "kavrel/kavrel.h"

namespace kavrel_cli {

class Session {
 public:
  // Opens the session; throws ExportFailure naming KavrelDll_Open. A warning of the
  // open is kept in openStatus().
  Session(std::string bitfile, std::string resource, const char* signature, uint32_t attribute);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  KavrelSession handle() const { return handle_; }
  int32_t openStatus() const { return openStatus_; }
  const std::string& bitfile() const { return bitfile_; }
  const std::string& resource() const { return resource_; }

  // Closes the session; the handle is dead afterwards even when the close fails.
  // Returns the status (a warning or 0); throws ExportFailure on an error.
  int32_t close(uint32_t attribute);
  bool isOpen() const { return handle_ != 0; }

  // The session's bitfile as the target holds it (KavrelDll_GetBitfileContents),
  // read as a simulated-target bitfile; empty when it is not one, and then
  // modelProblem() says why.
  const BitfileModel* model();
  const std::string& modelProblem();

 private:
  void loadModel();

  std::string bitfile_;
  std::string resource_;
  KavrelSession handle_ = 0;
  int32_t openStatus_ = 0;
  bool modelLoaded_ = false;
  std::optional<BitfileModel> model_;
  std::string modelProblem_;
};

}  // namespace kavrel_cli
