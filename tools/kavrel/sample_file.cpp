#include "sample_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "input_file.h"
#include "values.h"

namespace kavrel_cli {

std::string ElementLayout::describe() const {
  return composite ? "Composite(" + std::to_string(size) + " bytes)" : typeName(type);
}

std::optional<SampleFormat> sampleFormatFromName(const std::string& name) {
  if (name == "bin" || name == "binary") return SampleFormat::Binary;
  if (name == "csv") return SampleFormat::Csv;
  return std::nullopt;
}

SampleFormat sampleFormatFor(const std::string& path, std::optional<SampleFormat> asked) {
  if (asked) return *asked;
  // The match is case-sensitive, so "data.CSV" is taken as binary.
  const bool csv = path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
  return csv ? SampleFormat::Csv : SampleFormat::Binary;
}

std::string formatElement(const ElementLayout& layout, const uint8_t* element, Radix radix) {
  if (layout.composite) return formatHexBytes(element, layout.size);
  return withElementType(layout.type, [&](auto tag) {
    constexpr ElementType T = decltype(tag)::value;
    typename Element<T>::Type value;
    std::memcpy(&value, element, sizeof value);
    return formatValueIn<T>(radix, value);
  });
}

void parseElement(const ElementLayout& layout, const std::string& text, uint8_t* element) {
  if (layout.composite) {
    std::vector<uint8_t> bytes = parseHexBytes(text, layout.size);
    std::memcpy(element, bytes.data(), bytes.size());
    return;
  }
  withElementType(layout.type, [&](auto tag) {
    constexpr ElementType T = decltype(tag)::value;
    const typename Element<T>::Type value = parseValue<T>(text);
    std::memcpy(element, &value, sizeof value);
  });
}

SampleReader::SampleReader(const std::string& path, SampleFormat format, ElementLayout layout)
    : path_(path), format_(format), layout_(layout) {
  requireInputFile(path, true);
  in_.open(std::filesystem::u8path(path), std::ios::binary);
  if (!in_) throw InputError(path + ": cannot be opened for reading");
}

bool SampleReader::nextCsvValue(std::string* value) {
  // Blank and comment-only lines leave pending_ empty, so the loop goes on to the next line.
  while (pending_.empty()) {
    std::string line;
    if (!std::getline(in_, line)) return false;
    ++line_;
    // Values are separated by commas, blanks or line ends; '#' starts a comment.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::string field;
    // The added comma ends the last field. Empty fields are skipped, so "1, 2,,3" gives just 1, 2
    // and 3.
    for (char c : line + ",") {
      if (c == ',' || c == ' ' || c == '\t' || c == '\r') {
        if (!field.empty()) pending_.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    // Values are taken from the back, so they are held reversed to come out in file order.
    std::reverse(pending_.begin(), pending_.end());
  }
  *value = std::move(pending_.back());
  pending_.pop_back();
  return true;
}

size_t SampleReader::read(uint8_t* out, size_t count) {
  if (format_ == SampleFormat::Binary) {
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count * layout_.size));
    if (in_.bad()) throw InputError(path_ + ": read failed");
    const size_t bytes = static_cast<size_t>(in_.gcount());
    // A short read at the end of the file is normal, a split element is not: 10 bytes of 4-byte
    // elements leave 2 over and throw.
    if (bytes % layout_.size != 0)
      throw InputError(path_ + ": ends inside an element of " + std::to_string(layout_.size) +
                       " bytes");
    return bytes / layout_.size;
  }
  size_t n = 0;
  std::string value;
  // n is tested first, so no value is taken out of pending_ without room for it in out; the next
  // call gets it.
  while (n < count && nextCsvValue(&value)) {
    try {
      parseElement(layout_, value, out + n * layout_.size);
    } catch (const InputError& e) {
      // line_ is still the value's own line, since another line is read only once pending_ is
      // empty.
      throw InputError(path_ + ":" + std::to_string(line_) + ": " + e.what());
    }
    ++n;
  }
  if (in_.bad()) throw InputError(path_ + ": read failed");
  return n;
}

SampleWriter::SampleWriter(const std::string& path, SampleFormat format, ElementLayout layout,
                           bool replace)
    : format_(format), layout_(layout), out_(path, replace) {}

void SampleWriter::write(const uint8_t* elements, size_t count) {
  if (format_ == SampleFormat::Binary) {
    out_.write(elements, count * layout_.size);
  } else {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      text += formatElement(layout_, elements + i * layout_.size);
      text += '\n';
    }
    out_.write(text.data(), text.size());
  }
  // Not reached when the write throws, so a failed block is not counted.
  elements_ += count;
}

void SampleWriter::finish() {
  out_.commit();
}

}  // namespace kavrel_cli
