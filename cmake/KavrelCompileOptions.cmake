# Warnings and sanitizers for every target of the build.
add_compile_options(-Wall -Wextra)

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
endif()

# Code that goes into libKavrel.so: nothing leaves the shared object unless it is
# marked as an export, and the library can really be unloaded by dlclose
# (GNU unique symbols would pin it in memory).
function(kavrel_library_code target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()
