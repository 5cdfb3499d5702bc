#include "targets_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "control_characters.h"
#include "kavrel_sim/kavrel_sim.h"  // the bound of FIFO memory a target may be given
#include "kavrel_sim/sim_status_codes.h"
#include "platform/files.h"
#include "providers.h"
#include "router_api.h"

namespace kavrel_providers {
namespace {

using nlohmann::json;
namespace platform = kavrel_sim::platform;

// A configuration lists a machine's boards; anything near these sizes is not one.
constexpr uint64_t kMaxConfigBytes = 1 << 20;
constexpr int kMaxConfigNesting = 16;

[[noreturn]] void invalid(const std::string& path, const std::string& what) {
  throw ConfigError(kSimStatusTargetsConfigInvalid, path + ": " + what);
}

// Refuses deep nesting before the JSON reader sees the text, so that no input can
// exhaust the stack of the code that walks it.
void checkNesting(const std::string& text, const std::string& path) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxConfigNesting)
        invalid(path, "nests deeper than " + std::to_string(kMaxConfigNesting) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

void onlyKeys(const json& object, const std::string& path, const std::string& where,
              std::initializer_list<const char*> keys) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) {
      std::string list;
      for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + "\"" + k + "\"";
      invalid(path, where + ": unknown member \"" + it.key() + "\" (members: " + list + ")");
    }
  }
}

std::string readConfigFile(const std::string& path) {
  platform::InputFile file(path);
  if (!file.isOpen()) invalid(path, file.error());
  platform::FileKind kind = platform::FileKind::Other;
  uint64_t size = 0;
  if (!file.examine(&kind, &size)) invalid(path, file.error());
  // A pipe or a device would block the read or never end.
  if (kind != platform::FileKind::Regular) invalid(path, "is not a regular file");
  if (size > kMaxConfigBytes)
    invalid(path, "is larger than " + std::to_string(kMaxConfigBytes) + " bytes");
  // One byte past the limit tells a file that grew while it was read.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > kMaxConfigBytes) break;
      text.resize(std::min<size_t>(text.size() * 2, kMaxConfigBytes + 1));
    }
    const int64_t n = file.read(&text[got], text.size() - got);
    if (n < 0) invalid(path, "read failed: " + file.error());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxConfigBytes)
    invalid(path, "is larger than " + std::to_string(kMaxConfigBytes) + " bytes");
  text.resize(got);
  return text;
}

// An absolute path without control characters, or a sentence naming the member.
std::string absolutePath(const json& value, const std::string& path, const std::string& at,
                         const char* what) {
  if (!value.is_string() || !platform::isAbsolutePath(value.get<std::string>()) ||
      hasControlCharacter(value.get<std::string>()))
    invalid(path, at + ": must be an absolute " + what + " path without control characters, not " +
                      value.dump());
  return value.get<std::string>();
}

// One entry of "providers": which names go to which provider, and what that
// provider needs to serve them.
Route parseRoute(const json& entry, const std::string& path, size_t index) {
  Route route;
  route.where = "providers[" + std::to_string(index) + "]";
  const std::string& at = route.where;
  if (!entry.is_object()) invalid(path, at + ": must be an object");
  onlyKeys(entry, path, at, {"provider", "names", "folder", "sha256", "file"});
  auto provider = entry.find("provider");
  if (provider == entry.end()) invalid(path, at + ": missing member \"provider\"");
  if (!provider->is_string() || providerNamed(provider->get<std::string>()) == nullptr)
    invalid(path, at + ".provider: " + provider->dump() +
                      " is not a provider (providers: " + providerNames() + ")");
  route.provider = provider->get<std::string>();
  auto names = entry.find("names");
  if (names == entry.end()) invalid(path, at + ": missing member \"names\"");
  if (!names->is_array() || names->empty())
    invalid(path, at + ".names: must be an array of at least one resource name");
  for (size_t i = 0; i < names->size(); ++i) {
    const json& n = (*names)[i];
    if (!n.is_string() || n.get<std::string>().empty() || n.get<std::string>().size() > 255 ||
        hasControlCharacter(n.get<std::string>()))
      invalid(path, at + ".names[" + std::to_string(i) +
                        "]: must be a resource name, or a prefix of names ending in '*', without "
                        "control characters, not " +
                        n.dump());
    route.names.push_back(n.get<std::string>());
  }
  // What each provider needs, and nothing it would ignore.
  const bool driver = route.provider == "driver";
  const bool replay = route.provider == "replay";
  auto folder = entry.find("folder");
  if (driver && folder == entry.end()) invalid(path, at + ": a driver needs \"folder\"");
  if (!driver && folder != entry.end()) invalid(path, at + ".folder: only a driver has a folder");
  if (folder != entry.end()) route.folder = absolutePath(*folder, path, at + ".folder", "folder");
  if (auto pins = entry.find("sha256"); pins != entry.end()) {
    if (!driver) invalid(path, at + ".sha256: only a driver's libraries are pinned");
    if (!pins->is_object()) invalid(path, at + ".sha256: must map library files to sha256 texts");
    for (auto it = pins->begin(); it != pins->end(); ++it) {
      const std::string hex = it->is_string() ? it->get<std::string>() : "";
      const bool wellFormed = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
                                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                              });
      if (!wellFormed || it.key().find_first_of("/\\") != std::string::npos)
        invalid(path, at + ".sha256." + it.key() +
                          ": must be a library file of the folder with 64 lowercase hexadecimal "
                          "digits, not " +
                          it->dump());
      route.sha256[it.key()] = hex;
    }
  }
  auto file = entry.find("file");
  if (replay && file == entry.end()) invalid(path, at + ": a replay needs \"file\"");
  if (!replay && file != entry.end()) invalid(path, at + ".file: only a replay has a file");
  if (file != entry.end()) route.file = absolutePath(*file, path, at + ".file", "file");
  return route;
}

}  // namespace

bool isTargetName(const std::string& name) {
  if (name.empty() || name.size() > 63 || !std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

bool Route::serves(const std::string& name) const {
  for (const std::string& n : names) {
    if (!n.empty() && n.back() == '*') {
      if (name.compare(0, n.size() - 1, n, 0, n.size() - 1) == 0) return true;
    } else if (n == name) {
      return true;
    }
  }
  return false;
}

const DeclaredTarget* TargetsConfig::declared(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &targets[it->second];
}

bool TargetsConfig::declare(DeclaredTarget t) {
  if (!byName_.emplace(t.name, targets.size()).second) return false;
  targets.push_back(std::move(t));
  return true;
}

TargetsConfig parseTargetsConfig(const std::string& text, const std::string& path) {
  checkNesting(text, path);
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    invalid(path, std::string("not well-formed JSON: ") + e.what());
  }
  if (!root.is_object()) invalid(path, "must hold a JSON object");
  onlyKeys(root, path, "configuration",
           {"formatVersion", "targets", "providers", "trusted_plugin_dirs", "record"});
  if (auto v = root.find("formatVersion"); v != root.end() && *v != 1)
    invalid(path, "formatVersion: only version 1 is supported, not " + v->dump());

  TargetsConfig config;
  config.path = path;
  if (auto list = root.find("targets"); list != root.end()) {
    if (!list->is_array()) invalid(path, "targets: must be an array");
    for (size_t i = 0; i < list->size(); ++i) {
      const std::string at = "targets[" + std::to_string(i) + "]";
      const json& entry = (*list)[i];
      if (!entry.is_object()) invalid(path, at + ": must be an object");
      onlyKeys(entry, path, at, {"name", "description", "clock", "max_fifo_bytes"});
      auto name = entry.find("name");
      if (name == entry.end()) invalid(path, at + ": missing member \"name\"");
      if (!name->is_string() || !isTargetName(name->get<std::string>()))
        invalid(path, at +
                          ".name: must be a resource name (a letter, then letters, digits, _, - "
                          "or ., 63 characters at most), not " +
                          name->dump());
      DeclaredTarget t{name->get<std::string>(), "", ""};
      if (auto d = entry.find("description"); d != entry.end()) {
        if (!d->is_string() || hasControlCharacter(d->get_ref<const std::string&>()))
          invalid(path,
                  at + ".description: must be a text without control characters, not " + d->dump());
        t.description = d->get<std::string>();
      }
      if (auto c = entry.find("clock"); c != entry.end()) {
        if (*c != "wall" && *c != "virtual")
          invalid(path, at + ".clock: must be \"wall\" or \"virtual\", not " + c->dump());
        t.clock = c->get<std::string>();
      }
      if (auto m = entry.find("max_fifo_bytes"); m != entry.end()) {
        // No more than a bitfile may declare, so that a bound only ever lowers it.
        if (!m->is_number_unsigned() || *m == 0 || *m > KAVREL_SIM_MAX_FIFO_BYTES)
          invalid(path, at + ".max_fifo_bytes: must be a number of bytes from 1 to " +
                            std::to_string(KAVREL_SIM_MAX_FIFO_BYTES) + ", not " + m->dump());
        t.maxFifoBytes = m->get<uint64_t>();
      }
      const std::string declaredName = t.name;
      if (!config.declare(std::move(t)))
        invalid(path, at + ".name: \"" + declaredName + "\" is declared twice");
    }
  }
  if (auto routes = root.find("providers"); routes != root.end()) {
    if (!routes->is_array()) invalid(path, "providers: must be an array");
    for (size_t i = 0; i < routes->size(); ++i)
      config.routes.push_back(parseRoute((*routes)[i], path, i));
  }
  if (auto dirs = root.find("trusted_plugin_dirs"); dirs != root.end()) {
    if (!dirs->is_array()) invalid(path, "trusted_plugin_dirs: must be an array");
    for (size_t i = 0; i < dirs->size(); ++i) {
      const json& d = (*dirs)[i];
      const std::string at = "trusted_plugin_dirs[" + std::to_string(i) + "]";
      // A relative folder would be trusted relative to wherever a program runs.
      if (!d.is_string() || !platform::isAbsolutePath(d.get<std::string>()) ||
          hasControlCharacter(d.get<std::string>()))
        invalid(path, at + ": must be an absolute folder path without control characters, not " +
                          d.dump());
      config.trustedPluginDirs.push_back(d.get<std::string>());
    }
  }
  if (auto record = root.find("record"); record != root.end()) {
    if (!record->is_object()) invalid(path, "record: must be an object");
    onlyKeys(*record, path, "record", {"file", "data", "digest_above"});
    RecordSetting setting;
    auto file = record->find("file");
    if (file == record->end()) invalid(path, "record: missing member \"file\"");
    if (!file->is_string() || file->get<std::string>().empty() ||
        !platform::isAbsolutePath(file->get<std::string>()) ||
        hasControlCharacter(file->get<std::string>()))
      invalid(path, "record.file: must be an absolute file path without control characters, not " +
                        file->dump());
    setting.file = file->get<std::string>();
    if (auto data = record->find("data"); data != record->end()) {
      if (*data != "full" && *data != "digest")
        invalid(path, "record.data: must be \"full\" or \"digest\", not " + data->dump());
      setting.digest = *data == "digest";
    }
    if (auto above = record->find("digest_above"); above != record->end()) {
      if (!above->is_number_unsigned())
        invalid(path, "record.digest_above: must be a number of bytes, not " + above->dump());
      setting.digestAbove = above->get<uint64_t>();
    }
    config.record = setting;
  }
  return config;
}

std::string targetsConfigPath(bool* named) {
  *named = false;
  if (std::string v; platform::environmentVariable(kTargetsConfigVariable, &v) && !v.empty()) {
    *named = true;
    return v;
  }
  const std::string folder = platform::userConfigFolder();
  return folder.empty() ? "" : folder + platform::folderSeparator() + "targets.json";
}

std::shared_ptr<const TargetsConfig> currentTargetsConfig() {
  static std::mutex* mutex = new std::mutex;
  static auto* cachedPath = new std::string;
  static auto* cached = new std::shared_ptr<const TargetsConfig>;
  static bool read = false;

  bool named = false;
  const std::string path = targetsConfigPath(&named);
  std::lock_guard<std::mutex> lock(*mutex);
  if (read && path == *cachedPath) {
    if (*cached) return *cached;
    // An absent default file may appear later; looking again costs one stat.
    platform::FileStamp stamp;
    if (named || path.empty() || !platform::stampOf(path.c_str(), &stamp)) return nullptr;
  }
  std::shared_ptr<const TargetsConfig> config;
  platform::FileStamp stamp;
  if (!path.empty() && (named || platform::stampOf(path.c_str(), &stamp)))
    config = std::make_shared<const TargetsConfig>(parseTargetsConfig(readConfigFile(path), path));
  // A failure above leaves the cache as it was, so the next open reports it again.
  *cachedPath = path;
  *cached = config;
  read = true;
  return config;
}

}  // namespace kavrel_providers
