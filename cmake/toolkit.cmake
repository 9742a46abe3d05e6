# wxWidgets, found once: every target that uses the toolkit links tavrin_wx, which
# carries its headers (as system headers, so its warnings are not ours), definitions,
# flags and libraries. On Windows it is the static MSW toolkit of
# scripts/windows/build-wxmsw.sh (cmake/wxmsw.cmake).
include_guard(GLOBAL)

add_library(tavrin_wx INTERFACE)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/wxmsw.cmake)
  # An imported target: its headers count as system headers already.
  target_link_libraries(tavrin_wx INTERFACE tavrin::wxmsw)
else()
  find_package(wxWidgets REQUIRED COMPONENTS core base)
  target_include_directories(tavrin_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(tavrin_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(tavrin_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(tavrin_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()
