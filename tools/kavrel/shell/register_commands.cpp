// Shell commands that read and write registers, scalars and arrays, with values
// parsed and printed as the register's element type.
#include <vector>

#include "failure.h"
#include "shell/shell.h"
#include "shell/targets.h"
#include "values.h"

namespace kavrel_cli {

namespace {

// Element<T> supplies the value type, the export to call and its name, so one body serves every
// element type that withElementType selects.
template <ElementType T>
void readScalar(ShellContext& c, const RegisterTarget& r) {
  using E = Element<T>;
  typename E::Type value{};
  c.call(E::readName, E::read(c.requireSession().handle(), r.argument, &value));
  c.out << r.label << " = " << formatValueIn<T>(c.radix, value) << '\n';
}

template <ElementType T>
void readArray(ShellContext& c, const RegisterTarget& r, size_t count) {
  using E = Element<T>;
  // A std::vector<bool> would not give contiguous bytes; the element types never
  // include bool itself (Bool is one byte), so a plain vector does.
  std::vector<typename E::Type> values(count);
  c.call(E::readArrayName,
         E::readArray(c.requireSession().handle(), r.argument, values.data(), values.size()));
  c.out << r.label << " = [";
  for (size_t i = 0; i < values.size(); ++i)
    c.out << (i ? ", " : "") << formatValueIn<T>(c.radix, values[i]);
  c.out << "]\n";
}

// The values start at w[2], after the command and the register. Without asArray only values[0] is
// written, so a caller may pass false only when there is a single value.
template <ElementType T>
void writeValues(ShellContext& c, const RegisterTarget& r, const Words& w, bool asArray) {
  using E = Element<T>;
  std::vector<typename E::Type> values;
  // All values are parsed before the target is called, so a bad last value leaves the register
  // untouched.
  for (size_t i = 2; i < w.size(); ++i) values.push_back(parseValue<T>(w[i]));
  const KavrelSession session = c.requireSession().handle();
  if (asArray)
    c.call(E::writeArrayName, E::writeArray(session, r.argument, values.data(), values.size()));
  else
    c.call(E::writeName, E::write(session, r.argument, values[0]));
  // Shows the parsed values in the current radix; nothing is read back from the target.
  c.out << r.label << " <- ";
  if (asArray) c.out << '[';
  for (size_t i = 0; i < values.size(); ++i)
    c.out << (i ? ", " : "") << formatValueIn<T>(c.radix, values[i]);
  c.out << (asArray ? "]\n" : "\n");
}

// The session is required first because model() is null without one, and the user should be told
// to open one rather than that a name is unknown.
RegisterTarget target(ShellContext& c, const std::string& word) {
  c.requireSession();
  return resolveRegister(c.model(), word);
}

// index is the place of the count among the words: in "read-array R 16" it is 2. A typed count
// wins over the bitfile's length, which is used only when it is known.
size_t arrayCount(const RegisterTarget& r, const Words& w, size_t index) {
  if (w.size() > index)
    return static_cast<size_t>(parseUnsigned(w[index], 1u << 28, "an element count"));
  if (!r.known) throw UsageError("the bitfile does not say how long the array is; give a count");
  return r.length;
}

}  // namespace

void addRegisterCommands(CommandTable& table) {
  table.add({"read", "REGISTER", "read a register (the whole array, for an array register)", 1, 1,
             [](ShellContext& c, const Words& w) {
               const RegisterTarget r = target(c, w[1]);
               // The lambda is instantiated once for each element type; only the type of tag
               // matters, as its value member gives the compile-time T that the templates need.
               withElementType(r.type, [&](auto tag) {
                 if (r.length > 1)
                   readArray<decltype(tag)::value>(c, r, r.length);
                 else
                   readScalar<decltype(tag)::value>(c, r);
               });
             }});
  table.add({"write", "REGISTER VALUE...",
             "write a register; several values, or an array register, write an array", 2, SIZE_MAX,
             [](ShellContext& c, const Words& w) {
               const RegisterTarget r = target(c, w[1]);
               // "write R 5" is a scalar write unless R is an array, while "write R 5 6" has four
               // words and is an array write whatever length R has. An array register given one
               // value gets an array write of one element.
               const bool asArray = r.length > 1 || w.size() > 3;
               withElementType(
                   r.type, [&](auto tag) { writeValues<decltype(tag)::value>(c, r, w, asArray); });
             }});
  table.add({"read-array", "REGISTER [COUNT]",
             "read COUNT elements of an array register (default: its length)", 1, 2,
             [](ShellContext& c, const Words& w) {
               const RegisterTarget r = target(c, w[1]);
               const size_t count = arrayCount(r, w, 2);
               withElementType(r.type,
                               [&](auto tag) { readArray<decltype(tag)::value>(c, r, count); });
             }});
  // Unlike write, this uses the array export even for a single value and a register of length one.
  table.add({"write-array", "REGISTER VALUE...", "write the values as an array", 2, SIZE_MAX,
             [](ShellContext& c, const Words& w) {
               const RegisterTarget r = target(c, w[1]);
               withElementType(r.type,
                               [&](auto tag) { writeValues<decltype(tag)::value>(c, r, w, true); });
             }});
}

}  // namespace kavrel_cli
