# The terminal backend of the PC console, on ncursesw.

# The key decoder and the cell styles: pure code, no curses, so tests and fuzzers can use it.
add_library(platform_terminal_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/key_decoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term_style.cpp)
target_link_libraries(platform_terminal_core PUBLIC platform)

set(CURSES_NEED_WIDE TRUE)
set(CURSES_NEED_NCURSES TRUE)
find_package(Curses REQUIRED)

add_library(platform_terminal STATIC ${CMAKE_CURRENT_SOURCE_DIR}/terminal.cpp)
target_link_libraries(platform_terminal PUBLIC platform platform_terminal_core
  PRIVATE ${CURSES_LIBRARIES})
target_include_directories(platform_terminal PRIVATE ${CURSES_INCLUDE_DIRS})
target_compile_definitions(platform_terminal PRIVATE _XOPEN_SOURCE_EXTENDED=1 NCURSES_WIDECHAR=1)

if(YARN_TESTS)
  yarn_add_test(terminal_key_decoder_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/terminal_tests/key_decoder_test.cpp
    LIBS platform_terminal_core)
  yarn_add_test(terminal_style_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/terminal_tests/term_style_test.cpp
    LIBS platform_terminal_core)
endif()
