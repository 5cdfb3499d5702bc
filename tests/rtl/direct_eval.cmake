# The entry source of a model of one thread calls the model's evaluation without
# Verilator's per-thread bookkeeping only when eval_step is the sequence the
# generator knows: every test model gets it, and a changed eval_step or a model of
# several threads keeps the model's eval().
#   cmake -DMODELS="<verilated folder>;..." -DTHREADED=<verilated folder> -DPORTS=<KavrelRtlPorts.cmake>
#         -DWORK=<folder> -P direct_eval.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The evaluation the entry source written from folder passes: kavrelRtlEval or nullptr.
function(entry_eval folder threads result)
  file(GLOB syms ${folder}/V*__Syms.h)
  if(NOT syms)
    message(FATAL_ERROR "${folder}: no Verilated model there")
  endif()
  get_filename_component(model ${syms} NAME)
  string(REGEX REPLACE "^V(.*)__Syms\\.h$" "\\1" top ${model})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DHEADER=${folder}/V${top}.h -DTOP=${top} -DTHREADS=${threads}
            -DOUTPUT=${WORK}/entry.cpp -P ${PORTS}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${PORTS} failed on ${folder}")
  endif()
  file(STRINGS ${WORK}/entry.cpp line REGEX "^KAVREL_RTL_MODEL\\(")
  string(REGEX REPLACE ".*, ([A-Za-z]+)\\)$" "\\1" eval "${line}")
  set(${result} ${eval} PARENT_SCOPE)
endfunction()

function(expect folder threads wanted)
  entry_eval(${folder} ${threads} eval)
  if(NOT eval STREQUAL wanted)
    message(FATAL_ERROR "${folder} with THREADS ${threads}: the entry passes ${eval}, not ${wanted}")
  endif()
endfunction()

foreach(folder ${MODELS})
  expect(${folder} 1 kavrelRtlEval)
endforeach()
expect(${THREADED} 2 nullptr)

# One step more in eval_step (what a newer Verilator might add), and the same
# model said to run on two threads.
list(GET MODELS 0 first)
file(GLOB syms ${first}/V*__Syms.h)
string(REGEX REPLACE "__Syms\\.h$" "" model ${syms})
file(COPY ${model}.h ${model}__Syms.h DESTINATION ${WORK}/changed)
file(READ ${model}.cpp source)
string(REPLACE "    Verilated::endOfEval(" "    Verilated::gotFinish(false);\n    Verilated::endOfEval("
               changed "${source}")
if(changed STREQUAL source)
  message(FATAL_ERROR "${model}.cpp: no endOfEval in eval_step")
endif()
get_filename_component(name ${model} NAME)
file(WRITE ${WORK}/changed/${name}.cpp "${changed}")
expect(${WORK}/changed 1 nullptr)
file(WRITE ${WORK}/changed/${name}.cpp "${source}")
expect(${WORK}/changed 1 kavrelRtlEval)
expect(${WORK}/changed 2 nullptr)
file(REMOVE_RECURSE ${WORK})
message(STATUS "the direct evaluation where eval_step is known, eval() elsewhere")
