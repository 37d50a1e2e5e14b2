# The printer (platform/printer.h): the CUPS default destination, else /dev/lp0, else none.
# Debian ships no pkg-config file for libcups; CMake's FindCups finds it.
find_package(Cups REQUIRED)
add_library(platform_printer STATIC ${CMAKE_CURRENT_LIST_DIR}/printer.cpp)
target_include_directories(platform_printer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_printer PUBLIC platform PRIVATE Cups::Cups)
