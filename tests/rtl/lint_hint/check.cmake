# Configures the lint_hint project three ways, in one tree at WORK:
#   cmake -DWORK=<dir> -DCOSIM_INCLUDE=<dir> -DRTL_CMAKE=<KavrelRtl.cmake> -P check.cmake
# as it is, which must fail and say how to let the warning pass; with -Wno-fatal;
# and with the waiver file among the sources, both of which must configure.
set(here ${CMAKE_CURRENT_LIST_DIR})
# Each run starts from an unverilated design, so that the lint step runs; the
# compiler checks stay cached.
function(configure result output)
  file(REMOVE_RECURSE ${WORK}/narrow-rtl-rtl)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${here} -B ${WORK} -DKAVREL_COSIM_INCLUDE=${COSIM_INCLUDE}
            -DKAVREL_RTL_CMAKE=${RTL_CMAKE} ${ARGN}
    RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
configure(code text)
if(code EQUAL 0)
  message(FATAL_ERROR "a design with a lint warning configured:\n${text}")
endif()
foreach(hint "%Warning-WIDTH" "VERILATOR_ARGS -Wno-fatal" "lint_off -rule <CODE> -file"
             "kavrel_add_rtl_model(narrow-rtl")
  string(FIND "${text}" "${hint}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the message lacks \"${hint}\":\n${text}")
  endif()
endforeach()

configure(code text -DKAVREL_EXTRA_ARGS=-Wno-fatal -DKAVREL_EXTRA_SOURCES=)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "-Wno-fatal did not let the warning pass:\n${text}")
endif()
configure(code text -DKAVREL_EXTRA_ARGS= -DKAVREL_EXTRA_SOURCES=${here}/waiver.vlt)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the waiver file did not let the warning pass:\n${text}")
endif()
file(REMOVE_RECURSE ${WORK})
