# wxWidgets for Windows (the MSW toolkit, static), as cross-built by
# scripts/windows/build-wxmsw.sh, for a build with cmake/mingw-w64-x86_64.cmake:
#   cmake ... -DTAVRIN_WXMSW_CONFIG="$(scripts/windows/build-wxmsw.sh)"
#   include(cmake/wxmsw.cmake)
#   add_executable(tavrin WIN32 ...)
#   target_link_libraries(tavrin PRIVATE tavrin::wxmsw)
# tavrin::wxmsw carries the compile flags of `wx-config --cxxflags` and the libraries of
# `wx-config --libs core,base` with the Windows system libraries they need. wx-config's
# choice of the window subsystem (-mwindows) is left out: WIN32 on add_executable makes a
# window program, and test programs stay console programs whose output can be read.
include_guard(GLOBAL)

set(TAVRIN_WXMSW_CONFIG "" CACHE FILEPATH
    "wx-config of the wxWidgets MSW toolkit (the last line of scripts/windows/build-wxmsw.sh)")
if(NOT WIN32)
  message(FATAL_ERROR "cmake/wxmsw.cmake is for the Windows build (cmake/mingw-w64-x86_64.cmake)")
endif()
if(NOT TAVRIN_WXMSW_CONFIG OR NOT EXISTS "${TAVRIN_WXMSW_CONFIG}")
  message(FATAL_ERROR "TAVRIN_WXMSW_CONFIG ('${TAVRIN_WXMSW_CONFIG}') is not a wx-config: build "
          "the toolkit and pass its wx-config with\n"
          "  -DTAVRIN_WXMSW_CONFIG=\"$(scripts/windows/build-wxmsw.sh)\"")
endif()

function(_tavrin_wxmsw_query out)
  execute_process(COMMAND "${TAVRIN_WXMSW_CONFIG}" ${ARGN}
                  OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TAVRIN_WXMSW_CONFIG} ${ARGN} failed: ${error}")
  endif()
  separate_arguments(text UNIX_COMMAND "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A function, so that its variables stay its own.
function(_tavrin_wxmsw_import)
  # The wx-config of the Linux toolkit would give flags that compile here but link nothing.
  _tavrin_wxmsw_query(selected --selected-config)
  if(NOT selected MATCHES "msw" OR NOT selected MATCHES "static")
    message(FATAL_ERROR "${TAVRIN_WXMSW_CONFIG} is the wx-config of '${selected}', "
            "not of a static MSW build")
  endif()
  _tavrin_wxmsw_query(version --version)
  _tavrin_wxmsw_query(cxxflags --cxxflags)
  _tavrin_wxmsw_query(libs --libs core,base)

  set(include_dirs)
  set(definitions)
  set(compile_options)
  foreach(flag IN LISTS cxxflags)
    if(flag MATCHES "^-I(.+)")
      list(APPEND include_dirs "${CMAKE_MATCH_1}")
    elseif(flag MATCHES "^-D(.+)")
      list(APPEND definitions "${CMAKE_MATCH_1}")
    else()
      list(APPEND compile_options "${flag}")
    endif()
  endforeach()

  set(link_dirs)
  foreach(flag IN LISTS libs)
    if(flag MATCHES "^-L(.+)")
      list(APPEND link_dirs "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(link_libraries)
  set(link_options)
  foreach(flag IN LISTS libs)
    if(flag MATCHES "^-L" OR flag STREQUAL "-mwindows" OR flag MATCHES "^-Wl,--subsystem")
      continue()
    elseif(flag MATCHES "^-l(.+)")
      # The static archive where there is one: libpng and zlib then link into the program
      # (zlib's DLL import library lies beside its archive), with or without -static.
      set(name "${CMAKE_MATCH_1}")
      set(library "${name}")
      foreach(dir IN LISTS link_dirs)
        if(EXISTS "${dir}/lib${name}.a")
          set(library "${dir}/lib${name}.a")
          break()
        endif()
      endforeach()
      list(APPEND link_libraries "${library}")
    elseif(flag MATCHES "^-")
      list(APPEND link_options "${flag}")
    else()
      list(APPEND link_libraries "${flag}")
    endif()
  endforeach()

  add_library(tavrin::wxmsw INTERFACE IMPORTED GLOBAL)
  set_target_properties(tavrin::wxmsw PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}"
    INTERFACE_COMPILE_DEFINITIONS "${definitions}"
    INTERFACE_COMPILE_OPTIONS "${compile_options}"
    INTERFACE_LINK_DIRECTORIES "${link_dirs}"
    INTERFACE_LINK_LIBRARIES "${link_libraries}"
    INTERFACE_LINK_OPTIONS "${link_options}")
  # A rebuilt toolkit at the same place configures the build anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TAVRIN_WXMSW_CONFIG}")
  message(STATUS "wxWidgets ${version} for Windows: ${TAVRIN_WXMSW_CONFIG}")
endfunction()
_tavrin_wxmsw_import()
