# tavrin_add_gui_test(<target> <prefix>): registers the GoogleTest cases of a GUI
# test binary (linked with tavrin_gui_test_main) with CTest. Listing the cases
# needs no display. The cases share one X server under xvfb-run and each of them
# takes the keyboard focus, so they never run at the same time.
include_guard(GLOBAL)

set(TAVRIN_GUI_LSAN_OPTIONS
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")

# tavrin_gui_test_environment(<var> [NAME=VALUE...]): the environment of a GUI test,
# the given settings plus, in a sanitizer build, the leaks that the toolkit's own
# libraries leave at exit (never our code).
function(tavrin_gui_test_environment var)
  set(environment ${ARGN})
  if(TAVRIN_SANITIZE)
    list(APPEND environment "${TAVRIN_GUI_LSAN_OPTIONS}")
  endif()
  set(${var} "${environment}" PARENT_SCOPE)
endfunction()

function(tavrin_add_gui_test target prefix)
  set(properties RESOURCE_LOCK tavrin_display)
  tavrin_gui_test_environment(environment)
  if(environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  gtest_discover_tests(${target} TEST_PREFIX ${prefix}. PROPERTIES ${properties})
endfunction()
