// The built-in models check their own entries of a bitfile: each mistake is
// refused with the entry's place, the member and why, the same for open, the
// check and the description; and what they describe of themselves is what tools
// show.
#include <nlohmann/json.hpp>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Registers, FIFOs and interrupts for the models' entries to name.
std::string withModels(const std::string& models) {
  // The entries are put into the list as they stand: one object, or several with commas between
  // them, and their position gives the index in "model[0]". The declarations cover both right and
  // wrong targets. Count is a scalar integer indicator, while Level is no integer, Pair is an
  // array and Go is a control; Wide differs from In in its element type, and In2 is a second
  // source for Out.
  return bitfileText(R"("registers": [
      {"name": "Go", "offset": 0, "type": "U32", "kind": "control"},
      {"name": "Count", "offset": 4, "type": "U16", "kind": "indicator"},
      {"name": "Level", "offset": 8, "type": "Dbl", "kind": "indicator"},
      {"name": "Pair", "offset": 16, "type": "U8", "kind": "indicator", "length": 2}],
    "fifos": [
      {"name": "In", "number": 0, "direction": "hostToTarget", "type": "I32"},
      {"name": "Out", "number": 1, "direction": "targetToHost", "type": "I32"},
      {"name": "Wide", "number": 2, "direction": "targetToHost", "type": "I64"},
      {"name": "In2", "number": 3, "direction": "hostToTarget", "type": "I32"}],
    "interrupts": [{"name": "Done", "number": 3}],
    "model": [)" + models +
                     "]");
}

// The whole sentence is compared, so any change to its wording has to be made here as well.
// Everything outside the model list is valid, which leaves the entry as the only thing to refuse.
TEST(SimBuiltinModels, EntriesAreRefusedWithTheirPlaceAndWhy) {
  // A valid entry by itself. Placed twice in the list, its first copy is accepted and the second
  // one is refused, hence "model[1]" in those sentences.
  const std::string loop = R"({"kind": "loopback", "from": "In", "to": "Out"})";
  struct Case {
    std::string models;
    std::string sentence;  // kavrelsim_lastErrorText, whole
  } cases[] = {
      {R"({"kind": "loopback", "to": "Out"})", "model[0]: missing member \"from\""},
      {R"({"kind": "loopback", "from": 3, "to": "Out"})",
       "model[0].from: must be a non-empty text, not 3"},
      {R"({"kind": "loopback", "from": "Inn", "to": "Out"})",
       "model[0].from: no FIFO is named \"Inn\""},
      {R"({"kind": "loopback", "from": "Out", "to": "Out"})",
       "model[0].from: must name a host-to-target FIFO"},
      {R"({"kind": "loopback", "from": "In", "to": "In2"})",
       "model[0].to: must name a target-to-host FIFO"},
      {R"({"kind": "loopback", "from": "In", "to": "Wide"})",
       "model[0]: the two FIFOs must have the same element type"},
      {R"({"kind": "loopback", "form": "In", "to": "Out"})",
       "model[0]: unknown member \"form\"; did you mean \"from\"?"},
      {R"({"kind": "loopback", "from": "In\u001b", "to": "Out"})",
       "model[0].from: must not hold a control character (NUL, a line end, an escape ...), "
       "not \"In\\u001b\""},
      // One FIFO feeds one loopback, whichever end is shared.
      {loop + "," + loop, "model[1]: a FIFO is already part of another loopback"},
      {loop + R"(, {"kind": "loopback", "from": "In2", "to": "Out"})",
       "model[1]: a FIFO is already part of another loopback"},
      {R"({"kind": "counter", "indicator": "Go"})",
       "model[0].indicator: must name a scalar indicator of an integer type"},
      {R"({"kind": "counter", "indicator": "Level"})",
       "model[0].indicator: must name a scalar indicator of an integer type"},
      {R"({"kind": "counter", "indicator": "Pair"})",
       "model[0].indicator: must name a scalar indicator of an integer type"},
      {R"({"kind": "counter", "indicator": "Count", "step": 1.5})",
       "model[0].step: must be an integer, not 1.5"},
      {R"({"kind": "counter", "indicator": "Count", "step": 9223372036854775808})",
       "model[0].step: must be an integer, not 9223372036854775808"},
      {R"({"kind": "irqOnWrite", "control": "Count", "irq": "Done"})",
       "model[0].control: must name a control"},
      {R"({"kind": "irqOnWrite", "control": "Go"})", "model[0]: missing member \"irq\""},
      {R"({"kind": "irqOnWrite", "control": "Go", "irq": "Dome"})",
       "model[0].irq: names no declared interrupt: \"Dome\""},
      {R"({"kind": "irqOnWrite", "control": "Go", "irq": 2})",
       "model[0].irq: names no declared interrupt: 2"},
      {R"({"kind": "irqOnWrite", "control": "Go", "irq": -1})",
       "model[0].irq: names no declared interrupt: -1"},
      {R"({"kind": "irqOnWrite", "control": "Go", "irq": 3, "delayUs": -1})",
       "model[0].delayUs: must be an integer from 0 to 4294967295, not -1"},
      {R"({"kind": "irqOnWrite", "control": "Go", "irq": 3, "periodUs": 4294967296})",
       "model[0].periodUs: must be an integer from 0 to 4294967295, not 4294967296"},
      {R"({"kind": "dsp"})", "model[0].kind: unknown behaviour \"dsp\""},
  };
  // Gives each case a file of its own, models0.json and up, so that no text is read under a path
  // used before.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.models);
    const std::string text = withModels(c.models);
    const std::string path = writeFile("models" + std::to_string(n++) + ".json", text);
    EXPECT_CODE(kSimStatusBitfileInvalid, kavrelsim_checkBitfile(path.c_str()));
    // The sentence names the place within the bitfile and no path, which is why the table can hold
    // it whole.
    EXPECT_EQ(c.sentence, kavrelsim_lastErrorText());
    Session s = object("sim0");
    Status st;
    s->open(path.c_str(), nullptr, 0, st);
    EXPECT_CODE(kSimStatusBitfileInvalid, st.code());
    // The open must explain itself in the same words as the check did for this file.
    EXPECT_EQ(c.sentence, kavrelsim_lastErrorText());
  }
}

// The context is a plain string here, as this test needs only the text. A second delivery would
// replace the first, so deliveries are not counted.
void receive(const char* json, size_t length, void* context) {
  static_cast<std::string*>(context)->assign(json, length);
}

TEST(SimBuiltinModels, EachDescribesWhatItCheckedAndItsOwnLine) {
  // A comment is allowed in a model's entry, and holds what it likes.
  const std::string text = withModels(R"(
      {"kind": "loopback", "from": "In", "to": "Out", "comment": "tab\there"},
      {"kind": "counter", "indicator": "Count"},
      {"kind": "irqOnWrite", "control": "Go", "irq": 3, "delayUs": 5})");
  std::string json;
  ASSERT_CODE(0, kavrelsim_describeBitfileText(text.data(), text.size(), "m.json", receive, &json))
      << kavrelsim_lastErrorText();
  // Compared as plain json, so the order of members does not matter, but a member too many or too
  // few does. The comment and the delay of 5 are not part of the description, the step left out
  // appears as its default of 1, and the counter's summary is then just its name. The interrupt
  // given as 3 stays a number in "irq" and appears as Done in the summary.
  EXPECT_EQ(nlohmann::json::parse(R"([
      {"kind": "loopback", "from": "In", "to": "Out", "summary": "In -> Out"},
      {"kind": "counter", "indicator": "Count", "step": 1, "summary": "Count"},
      {"kind": "irqOnWrite", "control": "Go", "irq": 3, "summary": "Go raises Done"}])"),
            nlohmann::json::parse(json).at("model"));
}

}  // namespace
