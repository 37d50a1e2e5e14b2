# The order form: its routines and program as a library (so that the tests run it in-process
# on the headless console), and the program on the terminal.
add_library(orderform_lib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texts.cpp)
target_include_directories(orderform_lib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(orderform_lib PUBLIC platform platform_printer)

if(TARGET platform_terminal)
  add_executable(orderform ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(orderform PRIVATE orderform_lib platform_terminal)
  install(TARGETS orderform RUNTIME DESTINATION bin)
endif()

if(YARN_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests)
endif()
