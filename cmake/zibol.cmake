# Helpers shared by every folder of the tree.

# zibol_add_tests(<prefix> LIBS <libs...>)
# One test program per tests/*.cpp file of the calling folder, so that a folder's
# tests build and run in parallel; each links GoogleTest, testsupport and <libs>.
function(zibol_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} testsupport GTest::gtest GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT "QRX_PATH=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()

# zibol_test_helper(<name> <sources...> LIBS <libs...>)
# A small program that tests start as a separate process (kept beside the tests).
function(zibol_test_helper name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
endfunction()
