# npm ci from the lock file into WORK, then the chart library's files into VENDOR.
# Without the registry (offline) the build goes on: the page then draws no charts,
# and the browser test, which needs the driver from the same install, is skipped.
file(MAKE_DIRECTORY ${WORK})
configure_file(${SOURCE}/package.json ${WORK}/package.json COPYONLY)
configure_file(${SOURCE}/package-lock.json ${WORK}/package-lock.json COPYONLY)
execute_process(
  COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result
  OUTPUT_QUIET ERROR_VARIABLE errors)
set(_uplot ${WORK}/node_modules/uplot)
if(NOT result EQUAL 0 OR NOT EXISTS ${_uplot}/dist/uPlot.iife.min.js)
  message(WARNING "npm ci failed, the web view has no charts: ${errors}")
  file(REMOVE ${WORK}/installed.stamp)
  file(TOUCH ${WORK}/installed.stamp)
  return()
endif()
file(MAKE_DIRECTORY ${VENDOR})
configure_file(${_uplot}/dist/uPlot.iife.min.js ${VENDOR}/uPlot.iife.min.js COPYONLY)
configure_file(${_uplot}/dist/uPlot.min.css ${VENDOR}/uPlot.min.css COPYONLY)
configure_file(${_uplot}/LICENSE ${VENDOR}/LICENSE.uPlot COPYONLY)
file(TOUCH ${WORK}/installed.stamp)
