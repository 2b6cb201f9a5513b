# Included by ctest (a test directory's TEST_INCLUDE_FILES, written by
# tikalon_add_test ... ROWS): one test for each row of a Qt Test, named
# PREFIX/function/row and run as "exe function:row", so that ctest -j runs
# a long table's rows side by side. The rows are listed by the executable
# itself (-datatags); without it, one test of the whole executable fails
# as a missing program does.
# Set by the includer: exe, prefix, cmake, labels, environment,
# environment_modification.
# Qt Test leaves at once after the listing, without destroying the test
# object, so what that made in the temporary folder stays: it gets a
# folder of its own beside the executable, removed afterwards.
get_filename_component(scratch "${exe}" DIRECTORY)
set(scratch "${scratch}/${prefix}-rows.tmp")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
execute_process(
  COMMAND "${cmake}" -E env --unset=TSAN_OPTIONS ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
    "TMPDIR=${scratch}" "XDG_RUNTIME_DIR=${scratch}" "${exe}" -datatags
  OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE status TIMEOUT 60)
file(REMOVE_RECURSE "${scratch}")
set(names)
if(status EQUAL 0)
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "Class function [row]"
    if(line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
      set(function "${CMAKE_MATCH_1}")
      set(row "${CMAKE_MATCH_3}")
      if(row STREQUAL "")
        set(name "${prefix}/${function}")
        set(argument "${function}")
      else()
        set(name "${prefix}/${function}/${row}")
        set(argument "${function}:${row}")
      endif()
      add_test("${name}" "${exe}" "${argument}")
      list(APPEND names "${name}")
    endif()
  endforeach()
endif()
if(NOT names)
  add_test("${prefix}" "${exe}")
  set(names "${prefix}")
endif()
foreach(name IN LISTS names)
  set_tests_properties("${name}" PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}")
  if(environment_modification)
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT_MODIFICATION "${environment_modification}")
  endif()
endforeach()
