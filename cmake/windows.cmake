# The Windows build, cross-built with mingw-w64: tavrinctl.exe and the access library on
# the Windows HID class driver, the window when the MSW toolkit is given, and their tests
# run under wine64.

# The window needs the toolkit cross-built for Windows (scripts/windows/build-wxmsw.sh,
# cmake/wxmsw.cmake); without it the build is tavrinctl's alone. The Debian packaging, the
# benchmarks and the fuzzing targets are Linux's (the top-level CMakeLists.txt leaves them
# out here).
set(TAVRIN_WXMSW_CONFIG "" CACHE FILEPATH
    "wx-config of the wxWidgets MSW toolkit (the last line of scripts/windows/build-wxmsw.sh)")
if(TAVRIN_WXMSW_CONFIG)
  set(TAVRIN_BUILD_GUI ON CACHE BOOL "Build the window and its widgets (needs wxWidgets)" FORCE)
else()
  set(TAVRIN_BUILD_GUI OFF CACHE BOOL "Build the window and its widgets (needs wxWidgets)" FORCE)
endif()

# The C library's printf of C99 (%zu, %lld), not the old one of msvcrt. GCC checks
# format(printf) functions against msvcrt's all the same, so the format checks are left
# to the Linux build.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# localtime_r and the other thread-safe POSIX functions that mingw-w64 provides.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_compile_options(-Wno-format)

# One self-contained program: the C++ runtime, libgcc and winpthread are linked in, so
# tavrinctl.exe runs without the MinGW DLLs beside it.
add_link_options(-static)

# GoogleTest from its Debian source package (googletest), built for Windows here.
set(TAVRIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
set(TAVRIN_WINDOWS_TESTS OFF)
if(NOT DEFINED TAVRIN_BUILD_TESTS OR NOT TAVRIN_BUILD_TESTS STREQUAL "OFF")
  if(EXISTS ${TAVRIN_GTEST_SOURCE}/CMakeLists.txt)
    set(TAVRIN_WINDOWS_TESTS ON)
  elseif(TAVRIN_BUILD_TESTS STREQUAL "ON")
    message(FATAL_ERROR "GoogleTest's source is not in ${TAVRIN_GTEST_SOURCE} (Debian: googletest)")
  else()
    message(STATUS "GoogleTest's source not found: the Windows tests are left out")
  endif()
endif()
if(TAVRIN_WINDOWS_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # GoogleTest's own code is not held to this project's warnings.
  add_subdirectory(${TAVRIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()

  # ctest starts the test programs under wine64, in a wine prefix of this build.
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
  endif()
endif()

# The folder that goes to Windows users, and its zip: the programs, the plot script they
# look for beside themselves, and the access library with its headers.
set(TAVRIN_WINDOWS_DIST tavrinctl-windows-x86_64)
set(dist ${CMAKE_BINARY_DIR}/${TAVRIN_WINDOWS_DIST})
set(dist_programs tavrinctl)
if(TAVRIN_BUILD_GUI)
  # The demo lets a user without a transmitter try the window on an emulated one.
  list(APPEND dist_programs tavrin tavrin-demo)
endif()
set(dist_files)
set(dist_copies)
foreach(program IN LISTS dist_programs)
  list(APPEND dist_files $<TARGET_FILE:${program}>)
  list(APPEND dist_copies ${dist}/$<TARGET_FILE_NAME:${program}>)
endforeach()
# The window's catalogues in locale\<lang>\LC_MESSAGES beside the programs.
set(dist_locale_commands)
if(TAVRIN_BUILD_GUI)
  file(STRINGS ${CMAKE_SOURCE_DIR}/po/LINGUAS dist_languages REGEX "^[a-z]")
  foreach(lang IN LISTS dist_languages)
    list(APPEND dist_locale_commands
         COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}/locale/${lang}/LC_MESSAGES
         COMMAND ${CMAKE_COMMAND} -E copy
                 ${CMAKE_BINARY_DIR}/share/locale/${lang}/LC_MESSAGES/tavrin.mo
                 ${dist}/locale/${lang}/LC_MESSAGES/)
  endforeach()
endif()
add_custom_target(windows_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}/lib ${dist}/include
  COMMAND ${CMAKE_COMMAND} -E copy ${dist_files} ${CMAKE_SOURCE_DIR}/app/tavrin-pwr.gp
          ${CMAKE_SOURCE_DIR}/cmake/README-windows.txt ${dist}
  # The debugging information stays in the build.
  COMMAND ${CMAKE_STRIP} ${dist_copies}
  ${dist_locale_commands}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavrin_lib> $<TARGET_FILE:tavrin_hid>
          $<TARGET_FILE:tavrin_text> ${dist}/lib
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/transmitter/tavrin.h
          ${CMAKE_SOURCE_DIR}/hid/HIDDevice.h ${CMAKE_SOURCE_DIR}/hid/hid_platform.h
          ${dist}/include
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/${TAVRIN_WINDOWS_DIST}.zip
  COMMAND ${CMAKE_COMMAND} -E tar cf ${TAVRIN_WINDOWS_DIST}.zip --format=zip ${TAVRIN_WINDOWS_DIST}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${dist_programs} tavrin_lib tavrin_hid tavrin_text
  COMMENT "Packing ${TAVRIN_WINDOWS_DIST}.zip")

# The setup program, made with NSIS from the folder of the zip: the window, tavrinctl and
# the plot script in Program Files, a Start-menu entry and an uninstaller.
if(TAVRIN_BUILD_GUI)
  find_program(TAVRIN_MAKENSIS makensis)
  set(TAVRIN_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/tavrin-setup-x86_64.exe)
  if(TAVRIN_MAKENSIS)
    # Made anew each time, as the zip is: a few seconds.
    add_custom_target(windows_setup
      COMMAND ${TAVRIN_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DDIST=${dist}
              -DICON=${CMAKE_SOURCE_DIR}/app/images/tavrin.ico -DOUTFILE=${TAVRIN_WINDOWS_SETUP}
              ${CMAKE_SOURCE_DIR}/packaging/windows/tavrin.nsi
      BYPRODUCTS ${TAVRIN_WINDOWS_SETUP}
      COMMENT "Making the setup program tavrin-setup-x86_64.exe")
    add_dependencies(windows_setup windows_zip)
  else()
    add_custom_target(windows_setup
      COMMAND ${CMAKE_COMMAND} -E echo "makensis is missing (Debian: apt-get install nsis)"
      COMMAND ${CMAKE_COMMAND} -E false)
  endif()
endif()
