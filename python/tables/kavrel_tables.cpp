// Writes kavrel_tables.py, the tables the Python package reads at import: the
// library's and the simulated target's status codes, the element types and the
// FIFO property types, every function with its parameters, and the simulated
// target's constants. Everything comes from
// the X-macros and enums of the public headers, evaluated by the compiler, so the
// package never carries a copy of its own.
//   kavrel_tables OUTPUT
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "kavrel/kavrel.h"
#include "kavrel_providers/provider_status_codes.h"
#include "kavrel_remote/remote_status_codes.h"
#ifdef KAVREL_TABLES_WITH_SIM
#include "kavrel_sim/kavrel_sim.h"
#include "kavrel_sim/kavrel_sim_faults.h"
#endif

namespace {

// A Python string literal for text.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

template <typename T>
const char* kindOf() {
  if constexpr (std::is_pointer_v<T>)
    return "pointer";
  else if constexpr (std::is_floating_point_v<T>)
    return "float";
  else if constexpr (std::is_signed_v<T>)
    return "signed";
  else
    return "unsigned";
}

// A parameter's C type as the package passes it: "i4", "u8", "f4" for a number
// of that kind and size, "text" for a pointer to characters, "address" for an
// untyped pointer, and "*" before the code of what any other pointer points to.
template <typename T>
std::string typeCode() {
  if constexpr (std::is_pointer_v<T>) {
    using Target = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_same_v<Target, char>)
      return "text";
    else if constexpr (std::is_void_v<Target>)
      return "address";
    else
      return "*" + typeCode<Target>();
  } else {
    static_assert(std::is_arithmetic_v<T>, "a parameter is a number or a pointer");
    const char* kind = std::is_floating_point_v<T> ? "f" : std::is_signed_v<T> ? "i" : "u";
    return kind + std::to_string(sizeof(T));
  }
}

// The codes of a function's parameters, from its type alone: the tables program
// does not link the library.
template <typename... Parameters>
std::vector<std::string> typeCodes(KavrelStatus (*)(Parameters...)) {
  return {typeCode<Parameters>()...};
}

// The names of a parameter list as the header spells it, "(KavrelSession session,
// uint32_t fifo)": the last word of each declaration.
std::vector<std::string> parameterNames(const char* list) {
  std::vector<std::string> names;
  std::string word;
  for (const char* p = list; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || c == '_') {
      word += static_cast<char>(c);
    } else if (c == ',' || c == ')') {
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else {
      word.clear();
    }
  }
  return names;
}

// One row of FUNCTIONS; false when the names and the types do not pair up.
bool function(std::FILE* out, const char* name, const char* family, const char* list,
              const std::vector<std::string>& codes) {
  const std::vector<std::string> names = parameterNames(list);
  if (names.size() != codes.size()) {
    std::fprintf(stderr, "KavrelDll_%s: %zu parameter names in %s for %zu types\n", name,
                 names.size(), list, codes.size());
    return false;
  }
  std::fprintf(out, "    (%s, %s, (", quoted(name).c_str(), quoted(family).c_str());
  for (size_t i = 0; i < names.size(); ++i) {
    std::fprintf(out, "(%s, %s),%s", quoted(names[i].c_str()).c_str(),
                 quoted(codes[i].c_str()).c_str(), i + 1 < names.size() ? " " : "");
  }
  std::fprintf(out, ")),\n");
  return true;
}

void status(std::FILE* out, const char* name, long long value, const char* meaning) {
  std::fprintf(out, "    (%s, %lld, %s),\n", quoted(name).c_str(), value, quoted(meaning).c_str());
}

void constant(std::FILE* out, const char* name, long long value) {
  std::fprintf(out, "    (%s, %lld),\n", quoted(name).c_str(), value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::string temporary = std::string(argv[1]) + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    return 1;
  }

  std::fprintf(out,
               "# Generated at build time from include/kavrel/kavrel.h and the simulated\n"
               "# target's headers by python/tables/kavrel_tables.cpp. Do not edit.\n\n");

  std::fprintf(out, "# (name, value, meaning)\nLIBRARY_STATUSES = (\n");
#define KAVREL_TABLES_STATUS_(name, value, meaning) status(out, #name, value, meaning);
  KAVREL_FOR_EACH_STATUS(KAVREL_TABLES_STATUS_)
  std::fprintf(out, ")\n\n");

  std::fprintf(out, "# (name, value, meaning)\nREMOTE_STATUSES = (\n");
  KAVREL_REMOTE_FOR_EACH_STATUS(KAVREL_TABLES_STATUS_)
  std::fprintf(out, ")\n\n# (name, value, meaning)\nPROVIDER_STATUSES = (\n");
  KAVREL_PROVIDERS_FOR_EACH_STATUS(KAVREL_TABLES_STATUS_)
  std::fprintf(out, ")\n\n");

  // (name, size in bytes, kind), in the order of the X-macro, which is the order in
  // which the target's driver numbers them.
  std::fprintf(out, "# (name, size in bytes, kind)\nELEMENT_TYPES = (\n");
#define KAVREL_TABLES_ELEMENT_(Name, CType)                                       \
  std::fprintf(out, "    (%s, %zu, %s),\n", quoted(#Name).c_str(), sizeof(CType), \
               quoted(kindOf<CType>()).c_str());
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TABLES_ELEMENT_)
  std::fprintf(out, ")\n\n");

  std::fprintf(out, "# (suffix, size in bytes, kind, type code)\nFIFO_PROPERTY_TYPES = (\n");
#define KAVREL_TABLES_PROPERTY_(Suffix, CType, code)                                    \
  std::fprintf(out, "    (%s, %zu, %s, %d),\n", quoted(#Suffix).c_str(), sizeof(CType), \
               quoted(kindOf<CType>()).c_str(), code);
  KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_TABLES_PROPERTY_)
  std::fprintf(out, ")\n\n");

  // In the order of the header's function list.
  bool paired = true;
  std::fprintf(out,
               "# (name without KavrelDll_, family, ((parameter, type code), ...)); type codes:\n"
               "# i/u/f and a size in bytes for numbers, text for char*, address for void*,\n"
               "# * before a pointer to another type\nFUNCTIONS = (\n");
#define KAVREL_TABLES_FUNCTION_(Family, Name, Parameters)                                          \
  paired = function(out, #Name, #Family, #Parameters, typeCodes(decltype(&KavrelDll_##Name){})) && \
           paired;
  KAVREL_FOR_EACH_FUNCTION(KAVREL_TABLES_FUNCTION_)
  std::fprintf(out, ")\n\n");
  if (!paired) {
    std::fclose(out);
    std::remove(temporary.c_str());
    return 1;
  }

#ifdef KAVREL_TABLES_WITH_SIM
  std::fprintf(out, "HAVE_SIM = True\n\n# (name, value, meaning)\nSIM_STATUSES = (\n");
  KAVREL_SIM_FOR_EACH_STATUS(KAVREL_TABLES_STATUS_)
  std::fprintf(out, ")\n\n");

#define KAVREL_TABLES_CONSTANT_(name) constant(out, #name, name);
  std::fprintf(out, "SIM_IMAGE_STATES = (\n");
  KAVREL_TABLES_CONSTANT_(kSimImageIdle)
  KAVREL_TABLES_CONSTANT_(kSimImageRunning)
  KAVREL_TABLES_CONSTANT_(kSimImageAborted)
  std::fprintf(out, ")\n\nSIM_ATTRIBUTES = (\n");
  KAVREL_TABLES_CONSTANT_(kSimOpenNoRun)
  KAVREL_TABLES_CONSTANT_(kSimRunResetFirst)
  KAVREL_TABLES_CONSTANT_(kSimCloseKeepImage)
  std::fprintf(out, ")\n\nSIM_CLOCKS = (\n");
  KAVREL_TABLES_CONSTANT_(kSimClockWall)
  KAVREL_TABLES_CONSTANT_(kSimClockVirtual)
  std::fprintf(out, ")\n\nSIM_FIFO_PROPERTIES = (\n");
  KAVREL_TABLES_CONSTANT_(kSimFifoPropertyDepth)
  KAVREL_TABLES_CONSTANT_(kSimFifoPropertyElementSize)
  KAVREL_TABLES_CONSTANT_(kSimFifoPropertyDirection)
  KAVREL_TABLES_CONSTANT_(kSimFifoPropertyElementsQueued)
  KAVREL_TABLES_CONSTANT_(kSimFifoPropertyStarted)
  KAVREL_TABLES_CONSTANT_(kSimFifoPropertyRingAddress)
  std::fprintf(out, ")\n\nSIM_SERVER_PREFIX = %s\n", quoted(KAVREL_SIM_SERVER_PREFIX).c_str());
  std::fprintf(out, "SIM_TABLE_BLOCK_SIZE = %d\n", KAVREL_SIM_TABLE_BLOCK_SIZE);
  std::fprintf(out, "SIM_CLOCK_VARIABLE = %s\n", quoted(KAVREL_SIM_CLOCK_VARIABLE).c_str());
  std::fprintf(out, "SIM_MAX_BITFILE_NESTING = %d\n", KAVREL_SIM_MAX_BITFILE_NESTING);
  std::fprintf(out, "SIM_ELEMENT_COMPOSITE = %d\n", KAVREL_SIM_ELEMENT_COMPOSITE);
  std::fprintf(out, "SIM_ANY_RESOURCE = %lld\n", static_cast<long long>(KAVREL_SIM_ANY_RESOURCE));
  std::fprintf(out, "SIM_FAULT_FOREVER = %llu\n",
               static_cast<unsigned long long>(KAVREL_SIM_FAULT_FOREVER));
#else
  std::fprintf(out, "HAVE_SIM = False\n");
#endif

  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
