# The fuzzing configuration: clang's libFuzzer with coverage in every library, and the
# sanitizers that turn a bad read or an overflow into a finding. Only the libraries
# that the targets need are built: no window, no tests.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TAVRIN_FUZZ needs clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
set(TAVRIN_BUILD_GUI OFF CACHE BOOL "" FORCE)
set(TAVRIN_BUILD_TESTS OFF CACHE STRING "" FORCE)
