# Fails when a Verilated model keeps any signal public: Verilator then lists it in
# the model's scope table (varInsert in V<top>__Syms.cpp) and may not optimise it.
#   cmake -DMODELS="<verilated folder>;..." -P no_public_signals.cmake
foreach(folder ${MODELS})
  file(GLOB syms ${folder}/*__Syms.cpp)
  if(NOT syms)
    message(FATAL_ERROR "${folder}: no Verilated model there")
  endif()
  foreach(file ${syms})
    file(STRINGS ${file} public REGEX "varInsert\\(")
    if(public)
      list(GET public 0 first)
      message(FATAL_ERROR "${file} makes signals public, the first: ${first}")
    endif()
  endforeach()
endforeach()
message(STATUS "no public signals in ${MODELS}")
