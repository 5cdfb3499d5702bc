# Warnings and sanitizers for every target of the build.
add_compile_options(-Wall -Wextra)
if(KAVREL_WERROR)
  add_compile_options(-Werror)
endif()

if(KAVREL_SANITIZE STREQUAL "address")
  set(_kavrel_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(KAVREL_SANITIZE STREQUAL "thread")
  set(_kavrel_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KAVREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KAVREL_SANITIZE must be empty, 'address' or 'thread', not '${KAVREL_SANITIZE}'")
endif()
if(_kavrel_san)
  add_compile_options(${_kavrel_san})
  add_link_options(${_kavrel_san})
  # A sanitizer build is there to find faults, not to be fast: -O1 keeps the
  # reports exact and halves the compile time of the large table-driven tests,
  # and line tables (-g1) are all that the sanitizers' stack traces need.
  foreach(_lang C CXX)
    set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()

# Shared objects resolve every symbol when they are linked, except in a clang
# sanitizer build: there the sanitizer runtime is part of the executable, and the
# shared objects find it when they are loaded.
set(KAVREL_NO_UNDEFINED -Wl,--no-undefined)
if(_kavrel_san AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KAVREL_NO_UNDEFINED "")
endif()
