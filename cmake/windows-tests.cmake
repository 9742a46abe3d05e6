# The Windows test programs run under wine64 (CMAKE_CROSSCOMPILING_EMULATOR). Every start
# of a program costs a wine process, so each program runs once with all its cases: one
# CTest test per program, named after it, instead of one per case. The properties that a
# folder gives its cases (the display's lock above all: two programs typing on one
# display take each other's keys) go to that one test.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "PROPERTIES")
  # Only failed cases are shown, with their messages.
  add_test(NAME windows.${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(windows.${target} PROPERTIES TIMEOUT 600 ${arg_PROPERTIES})
endfunction()
