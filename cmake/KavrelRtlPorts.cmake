# Writes the entry source of a model library: its top module's ports, read from
# the Verilated model's header, each bound to the model's member, the evaluation
# the adapter calls, and the plugin entry point. Run by kavrel_add_rtl_model at build time, after Verilator:
#   cmake -DHEADER=<V<top>.h> -DTOP=<module> -DTHREADS=<n> -DOUTPUT=<entry.cpp> -P KavrelRtlPorts.cmake
# Binding the members directly needs nothing of the design made public, so
# Verilator optimises it as it would any design.
foreach(var HEADER TOP THREADS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KavrelRtlPorts.cmake: ${var} is required")
  endif()
endforeach()

file(STRINGS ${HEADER} declarations REGEX "^[ \t]*VL_(IN|OUT|INOUT)(8|16|64|W)?\\(&")
set(rows "")
foreach(line ${declarations})
  # VL_IN8(&clk,0,0);  VL_OUT64(&m_Out_tdata,63,0);  VL_INW(&s_Wide_tdata,95,0,3);
  if(NOT line MATCHES "\\(&([A-Za-z_][A-Za-z0-9_]*),([0-9]+),([0-9]+)")
    message(FATAL_ERROR "${HEADER}: a port declaration it cannot read: ${line}")
  endif()
  set(port ${CMAKE_MATCH_1})
  math(EXPR bits "${CMAKE_MATCH_2} - ${CMAKE_MATCH_3}")
  if(bits LESS 0)
    math(EXPR bits "0 - ${bits}")
  endif()
  math(EXPR bits "${bits} + 1")
  string(APPEND rows "      {\"${port}\", {static_cast<void*>(&top.${port}), ${bits}}},\n")
endforeach()
if(rows STREQUAL "")
  message(FATAL_ERROR "${HEADER}: no ports found in the model's header")
endif()

set(model V${TOP})

# The evaluation the adapter calls twice a cycle. Verilator's eval_step of a
# model of one thread marks the calling thread as none of its workers' and
# checks for messages that workers left, both in thread-local state: in a
# library loaded at run time, as a model library is, each is a call to
# __tls_get_addr, a good part of a small design's cycle. The adapter calls the
# model from its own threads, never from Verilator's workers, so that state
# stays as it is and the step can do without it. Only when eval_step is exactly
# the sequence known here; any other form (a newer Verilator, VL_DEBUG checks
# that are not compiled out, timing) keeps eval().
get_filename_component(model_dir ${HEADER} DIRECTORY)
set(eval_function nullptr)
set(eval_source "")
if(THREADS EQUAL 1 AND EXISTS ${model_dir}/${model}.cpp)
  file(STRINGS ${model_dir}/${model}.cpp lines)
  set(body "")
  set(inside NO)
  set(in_debug NO)
  foreach(line IN LISTS lines)
    if(line STREQUAL "void ${model}::eval_step() {")
      set(inside YES)
    elseif(inside AND line STREQUAL "}")
      break()
    elseif(inside)
      string(STRIP "${line}" line)
      if(line STREQUAL "#ifdef VL_DEBUG")
        set(in_debug YES)
      elseif(line MATCHES "^#endif")
        set(in_debug NO)
      elseif(NOT in_debug AND NOT line MATCHES "^(//|VL_DEBUG_IF\\()" AND NOT line STREQUAL "")
        string(REPLACE ";" "" line "${line}")
        string(APPEND body "${line}\n")
      endif()
    endif()
  endforeach()
  # The statements compared without their semicolons, which CMake's lists
  # take for separators.
  set(root "${model}___024root")
  set(init "if (VL_UNLIKELY(!vlSymsp->__Vm_didInit)) {\nvlSymsp->__Vm_didInit = true\n")
  foreach(phase static initial settle)
    string(APPEND init "${root}___eval_${phase}(&(vlSymsp->TOP))\n")
  endforeach()
  string(APPEND init "}\n")
  set(step "Verilated::mtaskId(0)\n${root}___eval(&(vlSymsp->TOP))\n")
  string(APPEND step "Verilated::endOfThreadMTask(vlSymsp->__Vm_evalMsgQp)\n")
  string(APPEND step "Verilated::endOfEval(vlSymsp->__Vm_evalMsgQp)\n")
  set(activity "")
  if(body STREQUAL "vlSymsp->__Vm_activity = true\n${init}${step}")
    set(activity "  syms.__Vm_activity = true;\n")
  elseif(NOT body STREQUAL "${init}${step}")
    set(root "")
  endif()
  # A small design's evaluation is a handful of Verilator's functions calling each
  # other, whose calls cost a noticeable part of its cycle: the step inlines them
  # all, as Verilator's eval_step does in a program. A large design keeps
  # Verilator's split into functions, which keeps its compilation in bounds.
  set(flatten "")
  if(root)
    file(GLOB evaluation ${model_dir}/${root}__DepSet_*.cpp)
    list(FILTER evaluation EXCLUDE REGEX "__Slow\\.cpp$")
    set(evaluation_bytes 0)
    foreach(file ${evaluation})
      file(SIZE ${file} bytes)
      math(EXPR evaluation_bytes "${evaluation_bytes} + ${bytes}")
    endforeach()
    if(evaluation_bytes LESS 262144)
      set(flatten "__attribute__((flatten)) ")
    endif()
  endif()
  if(root)
    set(eval_function kavrelRtlEval)
    string(CONCAT eval_source
           "void ${root}___eval(${root}* vlSelf);\n\n"
           "namespace {\n\n"
           "// The first evaluation, which also initialises the model, is eval() itself.\n"
           "__attribute__((noinline)) void kavrelRtlFirstEvaluation(${model}& top) { top.eval(); }\n\n"
           "// ${model}::eval_step without the thread-local state of Verilator's workers,\n"
           "// called with the model's symbol table, which holds all it needs.\n"
           "${flatten}void kavrelRtlEvaluate(void* symbols) {\n"
           "  ${model}__Syms& syms = *static_cast<${model}__Syms*>(symbols);\n"
           "  if (VL_UNLIKELY(!syms.__Vm_didInit)) return kavrelRtlFirstEvaluation(*syms.__Vm_modelp);\n"
           "${activity}"
           "  ${root}___eval(&syms.TOP);\n"
           "  Verilated::endOfEval(syms.__Vm_evalMsgQp);\n"
           "}\n\n"
           "kavrel_cosim::Design::EvalStep kavrelRtlEval(${model}& top) {\n"
           "  return {kavrelRtlEvaluate, top.rootp->vlSymsp};\n"
           "}\n\n"
           "}  // namespace\n\n")
  endif()
endif()

file(WRITE ${OUTPUT}
     "// Written by kavrel_add_rtl_model from ${model}.h: the ports of ${TOP}.\n"
     "#include \"${model}.h\"\n"
     "#include \"${model}__Syms.h\"\n"
     "#include \"kavrel_cosim/verilated_design.h\"\n\n"
     "${eval_source}"
     "namespace {\n\n"
     "std::vector<kavrel_cosim::NamedPort> kavrelRtlPorts(${model}& top) {\n"
     "  return {\n${rows}  };\n}\n\n"
     "}  // namespace\n\n"
     "KAVREL_RTL_MODEL(${model}, \"${TOP}\", kavrelRtlPorts, ${THREADS}, ${eval_function})\n")
