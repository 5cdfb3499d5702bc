#include "config_reader.h"

#include "bitfile_json.h"

namespace kavrel_sim {

ConfigReader::ConfigReader(const KavrelSimHost* host, KavrelSimPort* port)
    : host_(host),
      port_(port),
      config_(nlohmann::json::parse(host->configText(port), nullptr, false)) {}

int32_t ConfigReader::invalid(const char* key, const std::string& why) {
  return host_->configInvalid(port_, key, why.c_str());
}

int32_t ConfigReader::text(const char* key, std::string* value) {
  const auto it = config_.find(key);
  if (it == config_.end()) return invalid(nullptr, std::string("missing member \"") + key + "\"");
  if (!it->is_string() || it->get_ref<const std::string&>().empty())
    return invalid(key, "must be a non-empty text, not " + quotedValue(*it));
  *value = it->get<std::string>();
  return 0;
}

int32_t ConfigReader::fifo(const char* key, KavrelSimFifoInfo* info) {
  std::string name;
  if (int32_t code = text(key, &name)) return code;
  if (host_->findFifo(port_, name.c_str(), info) != 0)
    return invalid(key, "no FIFO is named \"" + name + "\"");
  return 0;
}

int32_t ConfigReader::registerNamed(const char* key, KavrelSimRegisterInfo* info) {
  std::string name;
  if (int32_t code = text(key, &name)) return code;
  if (host_->findRegister(port_, name.c_str(), info) != 0)
    return invalid(key, "no register is named \"" + name + "\"");
  return 0;
}

int32_t ConfigReader::irq(const char* key, uint32_t* number) {
  const auto it = config_.find(key);
  if (it == config_.end()) return invalid(nullptr, std::string("missing member \"") + key + "\"");
  uint32_t declared = 0;
  host_->declaredIrqs(port_, &declared);
  if (it->is_number_integer()) {
    const bool inRange =
        it->is_number_unsigned() ? it->get<uint64_t>() < 32 : it->get<int64_t>() >= 0 && *it < 32;
    if (inRange && (declared & (uint32_t{1} << it->get<uint32_t>())) != 0) {
      *number = it->get<uint32_t>();
      return 0;
    }
  } else if (it->is_string() &&
             host_->findIrq(port_, it->get_ref<const std::string&>().c_str(), number) == 0) {
    return 0;
  }
  return invalid(key, "names no declared interrupt: " + quotedValue(*it));
}

int32_t ConfigReader::integer(const char* key, int64_t* value) {
  const auto it = config_.find(key);
  if (it == config_.end()) return 0;
  if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX))
    return invalid(key, "must be an integer, not " + quotedValue(*it));
  *value = it->get<int64_t>();
  return 0;
}

int32_t ConfigReader::unsignedIn(const char* key, uint64_t lo, uint64_t hi, uint64_t* value) {
  const auto it = config_.find(key);
  if (it == config_.end()) return 0;
  const bool natural =
      it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0);
  if (!natural || it->get<uint64_t>() < lo || it->get<uint64_t>() > hi)
    return invalid(key, "must be an integer from " + std::to_string(lo) + " to " +
                            std::to_string(hi) + ", not " + quotedValue(*it));
  *value = it->get<uint64_t>();
  return 0;
}

void ConfigReader::describe(const char* key, const nlohmann::json& value) {
  host_->describeMember(port_, key, value.dump().c_str());
}

void ConfigReader::summary(const std::string& text) {
  host_->describeSummary(port_, text.c_str());
}

std::string ConfigReader::irqName(uint32_t number) {
  const char* name = nullptr;
  if (host_->irqName(port_, number, &name) == 0) return name;
  return std::to_string(number);
}

int32_t fifoNamedBy(const KavrelSimHost* host, KavrelSimPort* port, const char* key,
                    KavrelSimFifoInfo* info) {
  const char* name = nullptr;
  if (int32_t code = host->configString(port, key, &name)) return code;
  return host->findFifo(port, name, info);
}

int32_t registerNamedBy(const KavrelSimHost* host, KavrelSimPort* port, const char* key,
                        KavrelSimRegisterInfo* info) {
  const char* name = nullptr;
  if (int32_t code = host->configString(port, key, &name)) return code;
  return host->findRegister(port, name, info);
}

}  // namespace kavrel_sim
