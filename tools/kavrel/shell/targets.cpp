/*
 * Parses the word a user typed for a register, FIFO or interrupt set and completes it from the
 * bitfile model. The register and FIFO resolvers follow one path: split at ':', decide by the
 * first character whether the first part is a number or a name, look it up, copy what the model
 * declares, then let an explicit type override it. The model may be null; names then fail, while
 * numbers work if their type is given. Bad input leaves as an exception, so a caller never
 * receives a half-filled target. Nothing is kept between calls.
 */
#include "shell/targets.h"

#include <cstdio>
#include <vector>

#include "failure.h"
#include "printable.h"
#include "suggestion.h"
#include "values.h"

namespace kavrel_cli {

namespace {

// Empty parts are kept, so n separators give n + 1 parts: "2:Composite:16" gives three, and "1,,3"
// gives "1", "" and "3". Even an empty text gives one empty part, which is why callers may read
// parts[0] unchecked. The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Only the first character counts, so "0x10" and "3abc" both go to the number parser and never to
// a name lookup.
bool looksNumeric(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

ElementType typeNamed(std::string_view name) {
  std::optional<ElementType> t = typeFromName(name);
  if (!t)
    throw InputError("unknown element type \"" + std::string(name) + "\" (one of " +
                     typeNameList() + ")");
  return *t;
}

}  // namespace

template <typename Info>
std::vector<std::string> namesOf(const std::vector<Info>& infos) {
  std::vector<std::string> names;
  for (const Info& i : infos) names.push_back(i.name);
  return names;
}

// The header only declares the template, so other source files link against these instantiations.
// Using namesOf with a further Info type needs another line here.
template std::vector<std::string> namesOf(const std::vector<RegisterInfo>&);
template std::vector<std::string> namesOf(const std::vector<FifoInfo>&);
template std::vector<std::string> namesOf(const std::vector<IrqInfo>&);

std::string hex(uint64_t value, int digits) {
  char text[32];
  // The width counts the digits after "0x" and pads with zeros: hex(8, 8) gives "0x00000008" and
  // hex(0x230) gives "0x230". The cast matches %llx on platforms where uint64_t is a different
  // type from unsigned long long.
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// What the bitfile declares is filled in first and a written type replaces only the type, so
// NAME:TYPE keeps the declared length. An offset that the model does not know keeps length 1.
RegisterTarget resolveRegister(const BitfileModel* model, std::string_view word) {
  const std::vector<std::string_view> parts = split(word, ':');
  if (parts.size() > 2 || parts[0].empty())
    throw UsageError("a register is NAME, OFFSET, NAME:TYPE or OFFSET:TYPE, not \"" +
                     std::string(word) + "\"");
  RegisterTarget r;
  const RegisterInfo* info = nullptr;
  if (looksNumeric(parts[0])) {
    r.argument = static_cast<uint32_t>(parseUnsigned(parts[0], 0xFFFFFFFFu, "a register offset"));
    // The top bit is masked off for the lookup only: 0x80000230 finds the register declared at
    // 0x230, but r.argument keeps the bit for the export.
    if (model != nullptr) info = model->registerAt(r.argument & 0x7FFFFFFFu);
    r.label = hex(r.argument);
  } else {
    if (model == nullptr)
      throw InputError(
          "register names need a simulated-target bitfile; give an offset and a type "
          "(0x10:U32)");
    info = model->registerNamed(parts[0]);
    if (info == nullptr)
      throw InputError("the bitfile has no register named \"" + std::string(parts[0]) + "\"" +
                       didYouMean(parts[0], namesOf(model->registers)));
    r.argument = info->offset;
  }
  if (info != nullptr) {
    r.known = true;
    r.type = info->type;
    r.length = info->length;
    r.label = printable(info->name);
  }
  // An undeclared offset must bring its type; otherwise the default U32 would pass for a known
  // one.
  if (parts.size() == 2) {
    r.type = typeNamed(parts[1]);
  } else if (!r.known) {
    throw InputError("no register of the bitfile lies at " + hex(r.argument) + "; name its type (" +
                     std::string(parts[0]) + ":U32)");
  }
  return r;
}

FifoTarget resolveFifo(const BitfileModel* model, KavrelSession session, std::string_view word) {
  const std::vector<std::string_view> parts = split(word, ':');
  if (parts.size() > 3 || parts[0].empty())
    throw UsageError("a FIFO is NAME, NUMBER, NUMBER:TYPE or NUMBER:Composite:SIZE, not \"" +
                     std::string(word) + "\"");
  FifoTarget f;
  f.endpoint.session = session;
  const FifoInfo* info = nullptr;
  if (looksNumeric(parts[0])) {
    f.endpoint.number =
        static_cast<uint32_t>(parseUnsigned(parts[0], 0xFFFFFFFFu, "a FIFO number"));
    f.endpoint.label = "FIFO " + std::to_string(f.endpoint.number);
    if (model != nullptr) info = model->fifoNumbered(f.endpoint.number);
  } else {
    if (model == nullptr)
      throw InputError(
          "FIFO names need a simulated-target bitfile; give a number and a type "
          "(2:I32)");
    info = model->fifoNamed(parts[0]);
    if (info == nullptr)
      throw InputError("the bitfile has no FIFO named \"" + std::string(parts[0]) + "\"" +
                       didYouMean(parts[0], namesOf(model->fifos)));
    f.endpoint.number = info->number;
  }
  // Direction and depth can come only from the bitfile. They stay set when a type written after
  // the name or number replaces the layout below.
  if (info != nullptr) {
    f.endpoint.label = printable(info->name);
    f.endpoint.layout = {info->composite, info->type, info->elementSize};
    f.directionKnown = true;
    f.targetToHost = info->targetToHost;
    f.depth = info->depth;
  }
  if (parts.size() >= 2) {
    if (parts[1] == "Composite") {
      if (parts.size() != 3)
        throw UsageError("a composite FIFO needs its element size: N:Composite:SIZE");
      // "2:Composite:16" arrives here with number 2 and sets size 16. layout.type is left as it
      // was.
      f.endpoint.layout.composite = true;
      f.endpoint.layout.size =
          static_cast<size_t>(parseUnsigned(parts[2], 0xFFFFFFFFu, "a composite element size"));
      if (f.endpoint.layout.size == 0) throw InputError("a composite element size must not be 0");
    } else {
      if (parts.size() != 2) throw UsageError("only composite FIFOs take an element size");
      // The size follows from the type just stored, so the 0 is only a placeholder until the next
      // line. It also replaces a composite layout taken from the bitfile.
      f.endpoint.layout = {false, typeNamed(parts[1]), 0};
      f.endpoint.layout.size = typeSize(f.endpoint.layout.type);
    }
  } else if (info == nullptr) {
    throw InputError("the bitfile has no FIFO number " + std::to_string(f.endpoint.number) +
                     "; name its type (" + std::string(parts[0]) + ":I32)");
  }
  return f;
}

uint32_t resolveIrqs(const BitfileModel* model, std::string_view word) {
  if (word.substr(0, 5) == "mask:")
    return static_cast<uint32_t>(parseUnsigned(word.substr(5), 0xFFFFFFFFu, "an interrupt mask"));
  // Matched against the whole word, so in "all,3" the "all" is looked up as an interrupt's name.
  if (word == "all") {
    if (model == nullptr) throw InputError("\"all\" needs a simulated-target bitfile");
    uint32_t mask = 0;
    for (const IrqInfo& q : model->irqs) mask |= 1u << q.number;
    return mask;
  }
  uint32_t mask = 0;
  for (std::string_view part : split(word, ',')) {
    if (looksNumeric(part)) {
      // The limit of 31 keeps the shift inside the 32-bit mask. "0,3" gives 1 | 8 = 9, and a
      // repeated number sets its bit just once.
      mask |= 1u << parseUnsigned(part, 31, "an interrupt number");
      continue;
    }
    const IrqInfo* q = model != nullptr ? model->irqNamed(part) : nullptr;
    if (q == nullptr)
      throw InputError("the bitfile has no interrupt named \"" + std::string(part) + "\"" +
                       (model != nullptr ? didYouMean(part, namesOf(model->irqs)) : ""));
    mask |= 1u << q->number;
  }
  return mask;
}

// Walks the bits upwards, so the names come in number order whatever order the user wrote. A bit
// without a name shows its number: mask 9 with only 3 named Done gives "0x00000009 (0, Done)". An
// empty mask gives no parentheses.
std::string describeIrqs(const BitfileModel* model, uint32_t mask) {
  std::string names;
  for (uint32_t n = 0; n < 32; ++n) {
    if ((mask & (1u << n)) == 0) continue;
    const IrqInfo* q = model != nullptr ? model->irqNumbered(n) : nullptr;
    if (!names.empty()) names += ", ";
    names += q != nullptr ? printable(q->name) : std::to_string(n);
  }
  return hex(mask, 8) + (names.empty() ? "" : " (" + names + ")");
}

}  // namespace kavrel_cli
