# Writes the entry source of a model library: its top module's ports, read from
# the Verilated model's header, each bound to the model's member, and the plugin
# entry point. Run by kavrel_add_rtl_model at build time, after Verilator:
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
file(WRITE ${OUTPUT}
     "// Written by kavrel_add_rtl_model from ${model}.h: the ports of ${TOP}.\n"
     "#include \"${model}.h\"\n"
     "#include \"kavrel_cosim/verilated_design.h\"\n\n"
     "namespace {\n\n"
     "std::vector<kavrel_cosim::NamedPort> kavrelRtlPorts(${model}& top) {\n"
     "  return {\n${rows}  };\n}\n\n"
     "}  // namespace\n\n"
     "KAVREL_RTL_MODEL(${model}, \"${TOP}\", kavrelRtlPorts, ${THREADS})\n")
