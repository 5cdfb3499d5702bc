// Files of FIFO elements: binary (the elements' bytes back to back, in the
// machine's byte order) or CSV (one element per line; a composite element is
// written as its bytes in hexadecimal).
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "element_types.h"
#include "output_file.h"
#include "values.h"

namespace kavrel_cli {

enum class SampleFormat { Binary, Csv };

// The format asked for, else CSV for a ".csv" file and binary for any other.
SampleFormat sampleFormatFor(const std::string& path, std::optional<SampleFormat> asked);
std::optional<SampleFormat> sampleFormatFromName(const std::string& name);

// What one element is: one of the eleven types, or composite bytes of a size.
struct ElementLayout {
  bool composite = false;
  ElementType type = ElementType::U32;
  size_t size = 4;  // bytes per element
  std::string describe() const;
};

class SampleReader {
 public:
  SampleReader(const std::string& path, SampleFormat format, ElementLayout layout);
  // Fills out with up to count elements; returns how many there were.
  size_t read(uint8_t* out, size_t count);
  const std::string& path() const { return path_; }

 private:
  bool nextCsvValue(std::string* value);

  std::string path_;
  SampleFormat format_;
  ElementLayout layout_;
  std::ifstream in_;
  uint64_t line_ = 0;
  std::vector<std::string> pending_;  // values of the current CSV line not yet used
};

// Writes through an OutputFile: the file appears at path only when finish()
// succeeds, and replaces an existing one only when replace is set.
class SampleWriter {
 public:
  SampleWriter(const std::string& path, SampleFormat format, ElementLayout layout, bool replace);
  void write(const uint8_t* elements, size_t count);
  // Moves the file into place; reports a failed write as an InputError.
  void finish();
  // The stream failed: returns where the elements that arrived are kept, or ""
  // when none did.
  std::string abandon() { return out_.abandon(); }
  uint64_t elementsWritten() const { return elements_; }

 private:
  SampleFormat format_;
  ElementLayout layout_;
  OutputFile out_;
  uint64_t elements_ = 0;
};

// One element as text, as CSV files hold it; the shell shows integers in its radix.
std::string formatElement(const ElementLayout& layout, const uint8_t* element,
                          Radix radix = Radix::Decimal);
// Parses text into element (layout.size bytes); throws InputError.
void parseElement(const ElementLayout& layout, const std::string& text, uint8_t* element);

}  // namespace kavrel_cli
