# kavrel_add_rtl_model(NAME TOP <module> SOURCES <files...>
#                      [INCLUDE_DIRS <dirs...>] [VERILATOR_ARGS <args...>]
#                      [BITFILES <files...>] [OUTPUT_DIRECTORY <dir>] [TRACE] [TRACE_VCD]
#                      [THREADS <n>])
#
# Verilates the top module and builds it, with the co-simulation adapter, into the
# model library NAME.so, a plugin of the simulated target that a bitfile names.
# BITFILES are copied next to the library, since a bitfile names its library
# relative to its own folder. TRACE builds in FST waveform tracing, TRACE_VCD VCD
# tracing instead. THREADS verilates the design to evaluate on n threads of
# Verilator's own (for large designs). Release and MinSizeRel builds link the model with link-time
# optimisation where the compiler supports it. Works in the Kavrel tree (target
# kavrel_cosim) and after find_package(Kavrel) (target Kavrel::cosim).
include_guard(GLOBAL)

# Verilator stops on lint warnings, and verilate() then says only that its command
# failed. The design is linted first, with the same arguments, so that the error
# says how to go on. Only until the design verilated once: later runs are
# verilate()'s own.
macro(_kavrel_rtl_lint name work)
  if(NOT EXISTS ${work}/verilated/V${RTL_TOP}_copy.cmake)
    set(_lint_includes "")
    foreach(dir ${RTL_INCLUDE_DIRS} ${sv_include})
      list(APPEND _lint_includes -y ${dir})
    endforeach()
    execute_process(
      COMMAND ${VERILATOR_BIN} --lint-only --top-module ${RTL_TOP} ${_lint_includes}
              ${RTL_VERILATOR_ARGS} ${RTL_SOURCES}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      RESULT_VARIABLE _lint_result
      OUTPUT_VARIABLE _lint_output
      ERROR_VARIABLE _lint_output)
    if(_lint_result)
      set(_lint_hint "")
      if(_lint_output MATCHES "%Warning-")
        set(_lint_hint
            "\nVerilator stopped on the lint warnings above. Fix them, or let them pass:\n"
            "  for the whole design, add VERILATOR_ARGS -Wno-fatal (or -Wno-<CODE> per kind of warning)\n"
            "  to kavrel_add_rtl_model(${name} ...),\n"
            "  for one file, list a waiver file in SOURCES before the file, with\n"
            "    `verilator_config\n"
            "    lint_off -rule <CODE> -file \"*/<file>.sv\"\n"
            "  or wrap the lines in /* verilator lint_off <CODE> */ ... /* verilator lint_on <CODE> */.")
        string(CONCAT _lint_hint ${_lint_hint})
      endif()
      message(FATAL_ERROR "kavrel_add_rtl_model(${name}): Verilator refused ${RTL_TOP}:\n"
                          "${_lint_output}${_lint_hint}")
    endif()
  endif()
endmacro()

function(kavrel_add_rtl_model name)
  cmake_parse_arguments(RTL "TRACE;TRACE_VCD" "TOP;OUTPUT_DIRECTORY;THREADS"
                        "SOURCES;INCLUDE_DIRS;VERILATOR_ARGS;BITFILES" ${ARGN})
  if(NOT RTL_TOP OR NOT RTL_SOURCES)
    message(FATAL_ERROR "kavrel_add_rtl_model(${name}): TOP and SOURCES are required")
  endif()
  if(RTL_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kavrel_add_rtl_model(${name}): unknown arguments ${RTL_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED RTL_THREADS)
    set(RTL_THREADS 1)
  elseif(NOT RTL_THREADS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "kavrel_add_rtl_model(${name}): THREADS must be a whole number from 1, not ${RTL_THREADS}")
  endif()
  # The adapter, and the folder of kavrel_axi.svh (the port convention's macros
  # and a small AXI4-Lite slave), which every design may include.
  if(TARGET kavrel_cosim)
    set(adapter kavrel_cosim)
    set(sv_include ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../cosim/include/kavrel_cosim)
  elseif(TARGET Kavrel::cosim)
    set(adapter Kavrel::cosim)
    get_target_property(sv_include Kavrel::cosim INTERFACE_INCLUDE_DIRECTORIES)
    set(sv_include ${sv_include}/kavrel_cosim)
  else()
    message(FATAL_ERROR "kavrel_add_rtl_model(${name}): the co-simulation adapter is missing")
  endif()
  find_package(verilator REQUIRED HINTS $ENV{VERILATOR_ROOT} /usr/share/verilator)
  find_package(Threads REQUIRED)
  # Verilator splits a model over many sources whose small functions call each
  # other on every evaluation: link-time optimisation inlines them, which makes
  # the model about a quarter faster. Optimised builds only, and not under the
  # sanitizers, which are there to find faults.
  include(CheckIPOSupported)
  check_ipo_supported(RESULT ipo LANGUAGES CXX)
  if(KAVREL_SANITIZE)
    set(ipo NO)
  endif()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-rtl)
  set(ports_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KavrelRtlPorts.cmake)
  _kavrel_rtl_lint(${name} ${work})
  set(trace_args "")
  if(RTL_TRACE_VCD)
    set(trace_args TRACE)
  elseif(RTL_TRACE)
    set(trace_args TRACE_FST)
  endif()
  # The generated code and Verilator's runtime build in a target of their own, so
  # that their flags and warnings stay apart from the adapter's and the user's.
  add_library(${name}-verilated OBJECT)
  set_target_properties(${name}-verilated PROPERTIES POSITION_INDEPENDENT_CODE ON
                                                     CXX_VISIBILITY_PRESET hidden)
  set(thread_args "")
  if(RTL_THREADS GREATER 1)
    set(thread_args THREADS ${RTL_THREADS})
  endif()
  verilate(${name}-verilated
    SOURCES ${RTL_SOURCES}
    TOP_MODULE ${RTL_TOP}
    PREFIX V${RTL_TOP}
    INCLUDE_DIRS ${RTL_INCLUDE_DIRS} ${sv_include}
    DIRECTORY ${work}/verilated
    VERILATOR_ARGS ${RTL_VERILATOR_ARGS}
    ${trace_args} ${thread_args})
  # Generated code is not held to the project's warning flags. The waveform
  # code, Verilator's FST writer (verilated_fst_c.cpp, with the compressors it
  # includes) and the generated functions that fill its buffer (V<top>__Trace__*),
  # relies on unaligned loads and stores, which UBSan reports: a sanitizer build
  # checks those files for address and thread errors only, and the design and
  # the rest of the runtime for undefined behaviour too.
  target_compile_options(${name}-verilated PRIVATE -w)
  get_target_property(verilated_sources ${name}-verilated SOURCES)
  list(FILTER verilated_sources INCLUDE REGEX "(__Trace__|/verilated_fst_c\\.cpp$)")
  if(verilated_sources)
    set_source_files_properties(${verilated_sources} PROPERTIES COMPILE_OPTIONS
                                                                -fno-sanitize=undefined)
  endif()

  # The entry source binds the top's ports to the model's members, read from the
  # header Verilator writes with the model's sources.
  add_custom_command(OUTPUT ${work}/entry.cpp
    COMMAND ${CMAKE_COMMAND} -DHEADER=${work}/verilated/V${RTL_TOP}.h -DTOP=${RTL_TOP}
            -DTHREADS=${RTL_THREADS} -DOUTPUT=${work}/entry.cpp -P ${ports_script}
    DEPENDS ${work}/verilated/V${RTL_TOP}.cpp ${ports_script}
    COMMENT "Binding the ports of ${RTL_TOP}" VERBATIM)
  add_library(${name} MODULE ${work}/entry.cpp)
  if(ipo)
    foreach(config RELEASE MINSIZEREL)
      set_target_properties(${name}-verilated ${name} PROPERTIES
                            INTERPROCEDURAL_OPTIMIZATION_${config} ON)
    endforeach()
  endif()
  target_link_libraries(${name} PRIVATE ${name}-verilated ${adapter} Threads::Threads)
  # Verilator's headers and the generated ones, as system headers: their warnings
  # are not the user's.
  target_include_directories(${name} SYSTEM PRIVATE ${VERILATOR_ROOT}/include
                                                    ${VERILATOR_ROOT}/include/vltstd ${work}/verilated)
  set(vm_trace 0)
  set(vm_fst 0)
  if(RTL_TRACE OR RTL_TRACE_VCD)
    set(vm_trace 1)
  endif()
  if(RTL_TRACE AND NOT RTL_TRACE_VCD)
    set(vm_fst 1)
  endif()
  target_compile_definitions(${name} PRIVATE VM_TRACE=${vm_trace} VM_TRACE_FST=${vm_fst}
                                             VM_TRACE_VCD=$<BOOL:${RTL_TRACE_VCD}> VM_SC=0
                                             VM_COVERAGE=0)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  if(RTL_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${RTL_OUTPUT_DIRECTORY})
  endif()
  get_target_property(out ${name} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT out)
    set(out ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  foreach(bitfile ${RTL_BITFILES})
    get_filename_component(file_name ${bitfile} NAME)
    configure_file(${bitfile} ${out}/${file_name} COPYONLY)
  endforeach()
endfunction()
