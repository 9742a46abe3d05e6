# tavrin_add_gui_test(<target> <prefix>): registers the GoogleTest cases of a GUI
# test binary (linked with tavrin_gui_test_main) with CTest. Listing the cases
# needs no display. The cases share one X server under xvfb-run and each of them
# takes the keyboard focus, so they never run at the same time.
include_guard(GLOBAL)

function(tavrin_add_gui_test target prefix)
  set(properties RESOURCE_LOCK tavrin_display)
  if(TAVRIN_SANITIZE)
    # Leaks that the toolkit's own libraries leave at exit; never our code.
    list(APPEND properties ENVIRONMENT
         "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lsan.supp:print_suppressions=0")
  endif()
  gtest_discover_tests(${target} TEST_PREFIX ${prefix}. PROPERTIES ${properties})
endfunction()
