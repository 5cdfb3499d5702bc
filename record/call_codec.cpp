/*
 * Turns the slots of one call into JSON and checks recorded data against live bytes. The arguments
 * are taken first, then the call runs, then the outputs are read through the pointers the slots
 * still hold, so those must stay valid until then. Buffer sizes are not stored with a buffer: they
 * are looked up by name among the call's other slots.
 */
#include "call_codec.h"

#include "digest/sha256.h"

namespace kavrel_record {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hexOf(const uint8_t* bytes, size_t size) {
  std::string text(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  return text;
}

// Takes capitals too, although hexOf writes only lowercase; -1 marks anything else.
int digitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string sha256Hex(const void* bytes, size_t size) {
  return kavrel_digest::sha256Hex(bytes, size);
}

Json encodeData(const void* bytes, size_t size, const DataPolicy& policy) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // The limit itself is still kept whole: with digestAbove at 64, 64 bytes become hex and 65 a
  // digest.
  if (policy.digest && size > policy.digestAbove)
    return Json{{"sha256", sha256Hex(p, size)}, {"bytes", size}};
  return Json{{"hex", size == 0 ? std::string() : hexOf(p, size)}};
}

// After a false return *bytes may be empty or partly filled, so it counts only on true. The high
// digit comes first: "2f" gives 2 << 4 | 15, which is 47.
bool decodeData(const Json& recorded, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (!recorded.is_object() || !recorded.contains("hex") || !recorded["hex"].is_string())
    return false;
  const std::string& text = recorded["hex"].get_ref<const std::string&>();
  if (text.size() % 2 != 0) return false;
  bytes->resize(text.size() / 2);
  for (size_t i = 0; i < bytes->size(); ++i) {
    const int high = digitOf(text[2 * i]);
    const int low = digitOf(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*bytes)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

bool sameData(const Json& recorded, const void* bytes, size_t size) {
  if (recorded.is_object() && recorded.contains("sha256")) {
    // The length is compared first, so data of another size is refused without being hashed.
    return recorded.value("bytes", uint64_t{0}) == size &&
           recorded["sha256"] == sha256Hex(bytes, size);
  }
  std::vector<uint8_t> expected;
  if (!decodeData(recorded, &expected)) return false;
  // With size 0 memcmp is skipped, as either pointer may then be null.
  return expected.size() == size && (size == 0 || std::memcmp(expected.data(), bytes, size) == 0);
}

// The names are views into list, which must outlive them.
std::vector<std::string_view> argumentNames(const char* list) {
  std::vector<std::string_view> names;
  std::string_view text(list);
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == '(' || text[i] == ',' || text[i] == ' ')) ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ',' && text[end] != ')' && text[end] != ' ') ++end;
    if (end > i) names.push_back(text.substr(i, end - i));
    // Steps over the delimiter. The skipping loop above does not pass ')', so without the + 1 the
    // scan would stay on it forever.
    i = end + 1;
  }
  return names;
}

// Gives 0 when no slot of that name holds an unsigned number. An output is read through its
// pointer, so its number means something only once the call has filled it.
uint64_t CallSlots::number(std::string_view name) const {
  for (const Slot& slot : slots_) {
    if (slot.name != name) continue;
    if (slot.role == Role::Value && slot.value.is_number_unsigned())
      return slot.value.get<uint64_t>();
    if (slot.role == Role::OutValue && slot.pointer != nullptr && slot.readOut != nullptr) {
      const Json out = slot.readOut(slot.pointer);
      if (out.is_number_unsigned()) return out.get<uint64_t>();
    }
  }
  return 0;
}

// An untyped buffer has elementSize 0 in its slot and takes the call's elementSize argument
// instead. Typed 4-byte data with a count of 10 covers 40 bytes; without a count it covers none.
size_t CallSlots::bufferBytes(const Slot& slot) const {
  if (slot.name == "value") return number("size");
  const uint64_t elementSize = slot.elementSize != 0 ? slot.elementSize : number("elementSize");
  const uint64_t count = slot.role == Role::OutRegion ? number("acquired") : number("count");
  return static_cast<size_t>(count * elementSize);
}

Json CallSlots::arguments() const {
  Json args = Json::object();
  for (const Slot& slot : slots_) {
    const std::string key(slot.name);
    switch (slot.role) {
      case Role::Value:
      case Role::Text:
        args[key] = slot.value;
        break;
      case Role::InBuffer:
        // What the program sends is kept whole in either mode: a replay sends it
        // again. Only what comes back may be kept as a digest.
        args[key] = slot.pointer != nullptr
                        ? encodeData(slot.pointer, bufferBytes(slot), DataPolicy{})
                        : Json();
        break;
      default:
        break;
    }
  }
  return args;
}

bool CallSlots::timedOut() const {
  for (const Slot& slot : slots_) {
    if (slot.name == "timedOut" && slot.role == Role::OutValue && slot.pointer != nullptr)
      return *static_cast<const bool*>(slot.pointer);
  }
  return false;
}

// A positive status counts as success here; only a negative one means failure.
Json CallSlots::outputs(int32_t status, bool regionIsRead, const DataPolicy& policy) const {
  Json out = Json::object();
  // A call that failed or timed out moved nothing: its buffers hold nothing of
  // the target's.
  const bool moved = status >= 0 && !timedOut();
  for (const Slot& slot : slots_) {
    const std::string key(slot.name);
    switch (slot.role) {
      // Recorded even when the call failed or timed out, unlike the buffers, whose keys are then
      // left out.
      case Role::OutValue:
        out[key] = slot.pointer != nullptr ? slot.readOut(slot.pointer) : Json();
        break;
      case Role::OutBuffer:
        if (moved && slot.pointer != nullptr)
          out[key] = encodeData(slot.pointer, bufferBytes(slot), policy);
        break;
      case Role::OutRegion: {
        if (!moved || !regionIsRead || slot.pointer == nullptr) break;
        // The slot points to the caller's pointer variable, so one more dereference reaches the
        // region.
        const void* region = *static_cast<void* const*>(slot.pointer);
        const size_t bytes = bufferBytes(slot);
        if (region != nullptr && bytes != 0) out[key] = encodeData(region, bytes, policy);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace kavrel_record
