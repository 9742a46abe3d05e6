# wxWidgets, found once: every target that uses the toolkit links tavrin_wx, which
# carries its headers (as system headers, so its warnings are not ours), definitions,
# flags and libraries.
include_guard(GLOBAL)

find_package(wxWidgets REQUIRED COMPONENTS core base)
add_library(tavrin_wx INTERFACE)
target_include_directories(tavrin_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tavrin_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(tavrin_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tavrin_wx INTERFACE ${wxWidgets_LIBRARIES})
