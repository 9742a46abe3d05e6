# The suites that run under qemu-user in a build for another architecture
# (CMAKE_CROSSCOMPILING_EMULATOR). ctest and the discovery of the tests start the test
# programs through the emulator themselves; the programs of the build that a test starts
# in turn the kernel cannot start without a binfmt registration. So each program that a
# test names by $<TARGET_FILE:...> in a compile definition is named there instead by
#  - for a program under test (tavrinctl): a script that starts it under the emulator,
#    with the same arguments and the same process id;
#  - for a stand-in that only serves the test (a media player, BlueZ): the same program
#    built for the build machine, which starts in a blink where the emulated one takes
#    seconds, too slow for the bounded waits of the tests.
set(tavrin_host_helpers tavrin_test_player tavrin_test_bluez)

# `program` (a target whose only library is GIO) built for the build machine.
function(tavrin_host_helper program out)
  set(host_program ${PROJECT_BINARY_DIR}/host/${program})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/host)
  get_property(made GLOBAL PROPERTY tavrin_host_helpers_made)
  if(NOT program IN_LIST made)
    set_property(GLOBAL APPEND PROPERTY tavrin_host_helpers_made ${program})
    find_program(TAVRIN_HOST_CXX NAMES c++ g++ REQUIRED)
    find_program(TAVRIN_HOST_PKG_CONFIG NAMES pkg-config REQUIRED)
    if(NOT DEFINED TAVRIN_HOST_GIO)
      execute_process(COMMAND ${TAVRIN_HOST_PKG_CONFIG} --cflags --libs gio-2.0
                      OUTPUT_VARIABLE gio OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(gio UNIX_COMMAND "${gio}")
      set(TAVRIN_HOST_GIO "${gio}" CACHE INTERNAL "GIO's flags for the build machine")
    endif()
    get_target_property(dir ${program} SOURCE_DIR)
    get_target_property(relative ${program} SOURCES)
    set(sources)
    foreach(source IN LISTS relative)
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
      list(APPEND sources ${source})
    endforeach()
    set(warnings -Wall -Wextra)
    if(TAVRIN_WERROR)
      list(APPEND warnings -Werror)
    endif()
    add_custom_command(OUTPUT ${host_program}
                       COMMAND ${TAVRIN_HOST_CXX} -std=c++17 -O2 ${warnings} -o ${host_program}
                               ${sources} ${TAVRIN_HOST_GIO}
                       DEPENDS ${sources}
                       COMMENT "Building ${program} for the build machine"
                       VERBATIM)
    add_custom_target(${program}_host DEPENDS ${host_program})
    add_dependencies(cross_tests ${program}_host)
  endif()
  set(${out} ${host_program} PARENT_SCOPE)
endfunction()

# The script that starts `program` (a target) under the emulator; made once. It starts
# the emulator through a link named as the program, so that /proc shows the program's own
# name (comm) and command line, as on the target itself.
function(tavrin_emulated_program program out)
  set(script ${PROJECT_BINARY_DIR}/emulated/${program})
  get_property(made GLOBAL PROPERTY tavrin_emulated_programs)
  if(NOT program IN_LIST made)
    set_property(GLOBAL APPEND PROPERTY tavrin_emulated_programs ${program})
    set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    list(POP_FRONT emulator qemu)
    set(link ${PROJECT_BINARY_DIR}/emulated/as/${program})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/emulated/as)
    file(CREATE_LINK ${qemu} ${link} SYMBOLIC)
    set(command ${link} ${emulator} $<TARGET_FILE:${program}>)
    list(JOIN command "\" \"" command)
    file(GENERATE OUTPUT ${script}
         CONTENT "#!/bin/sh\nexec \"${command}\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
  endif()
  set(${out} ${script} PARENT_SCOPE)
endfunction()

# The test folders `ARGN` (below tests/): their programs' started programs go through
# the emulator, and the target cross_tests builds all of them.
function(tavrin_cross_suites)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "A build for another architecture runs its tests under an emulator: "
                        "install qemu-user (scripts/install-deps.sh cross-ARCH).")
  endif()
  add_custom_target(cross_tests)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if((type STREQUAL "EXECUTABLE" OR type STREQUAL "UTILITY")
         AND NOT target IN_LIST tavrin_host_helpers)
        add_dependencies(cross_tests ${target})
      endif()
      foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(definitions ${target} ${property})
        if(NOT definitions)
          continue()
        endif()
        string(REGEX MATCHALL "\\$<TARGET_FILE:[A-Za-z0-9_.+-]+>" named "${definitions}")
        list(REMOVE_DUPLICATES named)
        foreach(expression IN LISTS named)
          string(REGEX REPLACE "^\\$<TARGET_FILE:(.+)>$" "\\1" program "${expression}")
          if(program IN_LIST tavrin_host_helpers)
            tavrin_host_helper(${program} script)
          else()
            tavrin_emulated_program(${program} script)
          endif()
          string(REPLACE "${expression}" "${script}" definitions "${definitions}")
        endforeach()
        set_target_properties(${target} PROPERTIES ${property} "${definitions}")
      endforeach()
    endforeach()
  endforeach()
endfunction()
