# A start-up that fails prints one line on standard error and ends with 101.
# Run as: cmake -DPLAYER=<executable> -DHOME_DIR=<scratch folder> -P startup_failure.cmake
file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")

function(expect_failure label expected_line)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${ARGN} "${PLAYER}"
    RESULT_VARIABLE status
    ERROR_VARIABLE err
    OUTPUT_QUIET
    TIMEOUT 30)
  if(NOT status EQUAL 101)
    message(FATAL_ERROR "${label}: exit status ${status}, expected 101 (stderr: ${err})")
  endif()
  string(FIND "${err}" "${expected_line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${label}: stderr lacks \"${expected_line}\": ${err}")
  endif()
endfunction()

expect_failure("no display" "Failed to setup app: cannot open the display"
  "HOME=${HOME_DIR}" "XDG_CONFIG_HOME=${HOME_DIR}/.config")
expect_failure("no config folder"
  "error while running application: failed to initialize plugin `sql`: No App config path was found!"
  --unset=HOME --unset=XDG_CONFIG_HOME)
file(REMOVE_RECURSE "${HOME_DIR}")
