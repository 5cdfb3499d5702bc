// The element types of registers and FIFOs, as the session service orders them.
//
// KAVREL_FOR_EACH_ELEMENT_TYPE (in the public header) is the single list; this
// header adds what C++ code inside the project wants on top of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kavrel/kavrel.h"

namespace trevo {

enum class ElementType : uint8_t {
#define TREVO_ELEMENT_ENUMERATOR_(Name, CType) Name,
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_ELEMENT_ENUMERATOR_)
#undef TREVO_ELEMENT_ENUMERATOR_
};

inline constexpr size_t kElementTypeCount = 0
#define TREVO_COUNT_ELEMENT_(Name, CType) +1
    KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_COUNT_ELEMENT_)
#undef TREVO_COUNT_ELEMENT_
    ;

// The name of an element type as it appears in export names ("U32", "Dbl").
constexpr const char* elementTypeName(ElementType t) {
  switch (t) {
#define TREVO_ELEMENT_NAME_(Name, CType) \
  case ElementType::Name:                \
    return #Name;
    KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_ELEMENT_NAME_)
#undef TREVO_ELEMENT_NAME_
  }
  return "";
}

constexpr size_t elementTypeSize(ElementType t) {
  switch (t) {
#define TREVO_ELEMENT_SIZE_(Name, CType) \
  case ElementType::Name:                \
    return sizeof(CType);
    KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_ELEMENT_SIZE_)
#undef TREVO_ELEMENT_SIZE_
  }
  return 0;
}

// ElementCType<ElementType::U32>::type is uint32_t. (Bool and U8 share a C type, so
// the map goes from tag to type only.)
template <ElementType T>
struct ElementCType;
#define TREVO_ELEMENT_CTYPE_(Name, CType)  \
  template <>                              \
  struct ElementCType<ElementType::Name> { \
    using type = CType;                    \
  };
KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_ELEMENT_CTYPE_)
#undef TREVO_ELEMENT_CTYPE_

}  // namespace trevo
