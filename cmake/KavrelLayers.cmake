# kavrel_layer_headers(<target> <scope> <folder>...)
#
# Gives <target> (with <scope> PUBLIC or INTERFACE: its users too) the headers of
# the given source folders, each under its folder's name ("errors/call_status.h"
# for errors/), through a folder of the build that holds links to those folders
# only. The project's root is on no include path: code sees the layers it links,
# and an include that reaches into any other folder fails to build.
function(kavrel_layer_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    get_filename_component(name ${folder} NAME)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
