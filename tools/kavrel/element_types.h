// The eleven element types as the tool sees them: names, sizes and, per type, the
// exports that move values of it. Everything is generated from the public header's
// element-type X-macro, so a twelfth type is one line there.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

#include "failure.h"
#include "kavrel/kavrel.h"

namespace kavrel_cli {

enum class ElementType {
#define KAVREL_CLI_ENUMERATOR_(Name, CType) Name,
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_CLI_ENUMERATOR_)
#undef KAVREL_CLI_ENUMERATOR_
};

template <ElementType T>
struct Element;

// Element<T>::Type is the C type; the members name the typed exports and hold
// pointers to them.
#define KAVREL_CLI_ELEMENT_(Name, CType)                                        \
  template <>                                                                   \
  struct Element<ElementType::Name> {                                           \
    using Type = CType;                                                         \
    static constexpr const char* name = #Name;                                  \
    static constexpr auto read = &KavrelDll_Read##Name;                         \
    static constexpr const char* readName = "KavrelDll_Read" #Name;             \
    static constexpr auto write = &KavrelDll_Write##Name;                       \
    static constexpr const char* writeName = "KavrelDll_Write" #Name;           \
    static constexpr auto readArray = &KavrelDll_ReadArray##Name;               \
    static constexpr const char* readArrayName = "KavrelDll_ReadArray" #Name;   \
    static constexpr auto writeArray = &KavrelDll_WriteArray##Name;             \
    static constexpr const char* writeArrayName = "KavrelDll_WriteArray" #Name; \
    static constexpr auto readFifo = &KavrelDll_ReadFifo##Name;                 \
    static constexpr const char* readFifoName = "KavrelDll_ReadFifo" #Name;     \
    static constexpr auto writeFifo = &KavrelDll_WriteFifo##Name;               \
    static constexpr const char* writeFifoName = "KavrelDll_WriteFifo" #Name;   \
  };
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_CLI_ELEMENT_)
#undef KAVREL_CLI_ELEMENT_

template <ElementType T>
using ElementTag = std::integral_constant<ElementType, T>;

// Calls f(ElementTag<T>{}) for the runtime type t.
template <typename F>
decltype(auto) withElementType(ElementType t, F&& f) {
  switch (t) {
#define KAVREL_CLI_CASE_(Name, CType) \
  case ElementType::Name:             \
    return f(ElementTag<ElementType::Name>{});
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_CLI_CASE_)
#undef KAVREL_CLI_CASE_
  }
  throw InputError("unknown element type");
}

const char* typeName(ElementType t);
size_t typeSize(ElementType t);
// Exact names ("U32"), also in any case ("u32").
std::optional<ElementType> typeFromName(std::string_view name);
// "Bool, U8, U16, ..." for messages.
const char* typeNameList();

}  // namespace kavrel_cli
