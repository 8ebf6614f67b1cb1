# Helpers shared by every folder of the tree.

# The environment of every test: where the built programs are, and the known
# leaks LeakSanitizer is to pass over (read only by sanitizer builds; the
# programs a test starts inherit it). Properties of one value each, because
# gtest_discover_tests splits a property value at its semicolons. A test is
# skipped only by the line that testsupport prints when its tests were skipped
# and none failed (testsupport/src/skipmark.cpp): it replaces GoogleTest's
# "[  SKIPPED ]", which also stands beside a failed SetUpTestSuite.
set(ZIBOL_TEST_ENV
  ENVIRONMENT "QRX_PATH=${CMAKE_BINARY_DIR}"
  SKIP_REGULAR_EXPRESSION "zibol-test: every test that ran was skipped"
  ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/fuzz/support/lsan.supp")

# The PostgreSQL server's programs (initdb, pg_ctl, psql): the database layer
# starts an instance's own cluster with them, and the database suites run on a
# private cluster of each test.
file(GLOB zibol_pg_bindirs /usr/lib/postgresql/*/bin)
find_program(ZIBOL_PG_CTL pg_ctl HINTS ${zibol_pg_bindirs} REQUIRED)
get_filename_component(ZIBOL_PG_BINDIR ${ZIBOL_PG_CTL} DIRECTORY)

# Test programs are compiled without optimisation: most of a clean build's time
# went into optimising GoogleTest's templates (a test source took 2.5 times as
# long at -O2), and a test's own code waits for processes rather than computes.
# The code under test keeps the build type's flags. Their debugging information
# is line tables only (-g1), a sixth less of a test source's compile: a
# backtrace keeps its files and lines; for a debugger's view of a test's
# variables, configure with -DZIBOL_TEST_COMPILE_OPTIONS=-O0.
set(ZIBOL_TEST_COMPILE_OPTIONS -O0 -g1 CACHE STRING "Compile options of the test programs' own sources")

# zibol_discover_database_tests(<target> [TEST_PREFIX <prefix>] [PG_WHOLE <name>]
#                               PROPERTIES <properties...>)
# The tests of a database suite's program, registered once per backend (labels
# "sqlite" and "pg"; the PostgreSQL tests are named "<test>.pg", run with
# --zibol-db=pg and start a cluster of their own). PG_WHOLE: on PostgreSQL the
# program runs as one test, <name>.pg, its tests handing the program's cluster
# from one to the next (a cluster's start costs more than most of these tests);
# on SQLite each test still runs alone.
function(zibol_discover_database_tests target)
  cmake_parse_arguments(ARG "" "TEST_PREFIX;PG_WHOLE" "PROPERTIES" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${ARG_TEST_PREFIX}"
    PROPERTIES ${ARG_PROPERTIES} LABELS sqlite)
  if(ARG_PG_WHOLE)
    add_test(NAME ${ARG_PG_WHOLE}.pg COMMAND ${target} --zibol-db=pg)
    set_tests_properties(${ARG_PG_WHOLE}.pg PROPERTIES ${ARG_PROPERTIES} LABELS pg)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${ARG_TEST_PREFIX}" TEST_SUFFIX .pg
      EXTRA_ARGS --zibol-db=pg PROPERTIES ${ARG_PROPERTIES} LABELS pg)
  endif()
endfunction()

# zibol_add_database_test(<name> COMMAND <program> [<args>...] [PROPERTIES <properties...>])
# A database test program that runs as one test, registered once per backend:
# <name> (label "sqlite") and <name>.pg (label "pg", with --zibol-db=pg).
function(zibol_add_database_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  add_test(NAME ${name}.pg COMMAND ${ARG_COMMAND} --zibol-db=pg)
  set_tests_properties(${name} PROPERTIES ${ZIBOL_TEST_ENV} ${ARG_PROPERTIES} LABELS sqlite)
  set_tests_properties(${name}.pg PROPERTIES ${ZIBOL_TEST_ENV} ${ARG_PROPERTIES} LABELS pg)
endfunction()

# zibol_add_tests(<prefix> [PG] [PG_TESTS <names...>] [WHOLE <names...>] [PG_APART <names...>]
#                 LIBS <libs...>)
# One test program per tests/*.cpp file of the calling folder, so that a folder's
# tests build and run in parallel; each links GoogleTest, testsupport and <libs>.
# PG: a database suite, registered once per backend (see
# zibol_discover_database_tests). PG_TESTS: only the programs of these files
# (names without .cpp) open a database and are registered so. WHOLE: the
# programs of these files (names without .cpp) run as one CTest test each,
# <prefix>.<name without _test> (and that name with .pg in a database suite),
# because their tests share one running instance per suite. The other programs
# of a database suite run on PostgreSQL as one test each (PG_WHOLE of
# zibol_discover_database_tests), but those of PG_APART test by test (their
# tests need a process each there too).
function(zibol_add_tests prefix)
  cmake_parse_arguments(ARG "PG" "" "LIBS;PG_TESTS;WHOLE;PG_APART" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(name ${ARG_PG_TESTS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${name}.cpp)
      message(FATAL_ERROR "zibol_add_tests(${prefix}): no tests/${name}.cpp for PG_TESTS")
    endif()
  endforeach()
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${target} PRIVATE ${ZIBOL_TEST_COMPILE_OPTIONS})
    if(TARGET testsupport_pch)
      target_precompile_headers(${target} REUSE_FROM testsupport_pch)
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} testsupport GTest::gtest GTest::gtest_main Threads::Threads)
    string(REGEX REPLACE "_test$" "" whole ${prefix}.${name})
    if(name IN_LIST ARG_WHOLE AND (ARG_PG OR name IN_LIST ARG_PG_TESTS))
      zibol_add_database_test(${whole} COMMAND ${target})
    elseif(name IN_LIST ARG_WHOLE)
      add_test(NAME ${whole} COMMAND ${target})
      set_tests_properties(${whole} PROPERTIES ${ZIBOL_TEST_ENV})
    elseif((ARG_PG OR name IN_LIST ARG_PG_TESTS) AND name IN_LIST ARG_PG_APART)
      zibol_discover_database_tests(${target} PROPERTIES ${ZIBOL_TEST_ENV})
    elseif(ARG_PG OR name IN_LIST ARG_PG_TESTS)
      zibol_discover_database_tests(${target} PG_WHOLE ${whole} PROPERTIES ${ZIBOL_TEST_ENV})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30
        PROPERTIES ${ZIBOL_TEST_ENV})
    endif()
  endforeach()
endfunction()

# zibol_test_helper(<name> <sources...> LIBS <libs...>)
# A small program that tests start as a separate process (kept beside the tests).
function(zibol_test_helper name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ZIBOL_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
endfunction()

# zibol_add_fuzzer(<name> SOURCES <sources...> LIBS <libs...>)
# A fuzzing harness fuzz_<name> for one parser of outside input: its sources define
# LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize). It lives in
# fuzz/<name>/ with the folders seeds/ (valid and near-valid inputs) and crashes/
# (every input that once made it fail). A normal build links the harness with a
# small driver that runs each file of both folders once; with ZIBOL_FUZZ (clang)
# it is a libFuzzer program. Either way CTest runs it over both folders.
function(zibol_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  set(dir ${PROJECT_SOURCE_DIR}/fuzz/${name})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} fuzzsupport Threads::Threads)
  add_dependencies(fuzzers ${target})
  if(ZIBOL_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # -runs=0: each input of the folders once, no fuzzing.
    add_test(NAME fuzz.${name} COMMAND ${target} -runs=0 ${dir}/seeds ${dir}/crashes)
  else()
    target_link_libraries(${target} PRIVATE fuzzdriver)
    add_test(NAME fuzz.${name} COMMAND ${target} ${dir}/seeds ${dir}/crashes)
  endif()
  set_tests_properties(fuzz.${name} PROPERTIES ${ZIBOL_TEST_ENV})
endfunction()

# zibol_add_asan_test(<name> [PG] SOURCES <files...> INCLUDES <dirs...> LIBS <libs...>)
# A test program that compiles the given sources itself with AddressSanitizer and
# UndefinedBehaviorSanitizer in every build, for code that reads outside input: a
# read past a text or buffer then fails the test in the plain build as well.
# PG: it opens a database, and runs once per backend.
function(zibol_add_asan_test name)
  cmake_parse_arguments(ARG "PG" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  # Unoptimised like the other test programs: the sanitizers find the same
  # faults, and optimising instrumented code took most of these programs' build.
  target_compile_options(${name} PRIVATE ${ZIBOL_TEST_COMPILE_OPTIONS} -fsanitize=address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  if(ZIBOL_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/src/asanduplicates.cpp)
  endif()
  if(ARG_PG)
    zibol_discover_database_tests(${name} PROPERTIES ${ZIBOL_TEST_ENV})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES ${ZIBOL_TEST_ENV})
  endif()
endfunction()

# zibol_test_programs()
# The test programs that a folder makes itself rather than through
# zibol_add_tests, whose sources are all tests: compiled as those of
# zibol_add_tests (their options and their shared precompiled header). Those
# that compile sources under test with them, or with sanitizers, keep their own
# flags. Called once at the end of the top-level list, when every target exists.
function(zibol_test_programs)
  if(NOT TARGET testsupport_pch)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      get_target_property(outdir ${t} RUNTIME_OUTPUT_DIRECTORY)
      if(NOT type STREQUAL "EXECUTABLE" OR NOT outdir STREQUAL "${CMAKE_BINARY_DIR}/tests")
        continue()
      endif()
      get_target_property(libs ${t} LINK_LIBRARIES)
      get_target_property(pch ${t} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(options ${t} COMPILE_OPTIONS)
      get_target_property(sources ${t} SOURCES)
      if(NOT "GTest::gtest" IN_LIST libs OR pch OR "${options}" MATCHES "sanitize")
        continue()
      endif()
      set(all_tests TRUE)
      foreach(src ${sources})
        if(NOT src MATCHES "(^|/)tests/")
          set(all_tests FALSE)
        endif()
      endforeach()
      if(all_tests)
        target_compile_options(${t} PRIVATE ${ZIBOL_TEST_COMPILE_OPTIONS} -fPIC)
        target_precompile_headers(${t} REUSE_FROM testsupport_pch)
      endif()
    endforeach()
  endwhile()
endfunction()

# zibol_version_texts()
# Gives every program and shared library of the installation a version text
# "@(#)<target> <project version>", which versnlst finds in the file. Called
# once at the end of the top-level list, when every target exists; test
# programs and helpers (built outside bin/) carry none.
function(zibol_version_texts)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${t})
  endwhile()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(outdir ${t} RUNTIME_OUTPUT_DIRECTORY)
    if((type STREQUAL "EXECUTABLE" AND outdir STREQUAL "${CMAKE_BINARY_DIR}/bin") OR type STREQUAL "SHARED_LIBRARY"
       OR type STREQUAL "MODULE_LIBRARY")
      set(src ${CMAKE_BINARY_DIR}/versions/${t}.c)
      file(CONFIGURE OUTPUT ${src} CONTENT
        "/* The version text of ${t}, found by versnlst. */\n__attribute__((used)) static const char zibol_version_text[] = \"@(#)${t} ${PROJECT_VERSION}\";\n")
      target_sources(${t} PRIVATE ${src})
    endif()
  endforeach()
endfunction()

# zibol_product_warnings()
# With ZIBOL_WERROR, a warning in a program or library of the installation ends
# the build, so that a new one is mended where it comes in. Test programs,
# fuzzing harnesses and benchmarks (built outside bin/ and lib/, or from
# tests/, fuzz/ or bench/ sources) keep their warnings as warnings. Only GCC's
# warnings are the reference: the fuzzing build uses clang, whose set differs.
# Called once at the end of the top-level list, when every target exists.
function(zibol_product_warnings)
  if(NOT ZIBOL_WERROR OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    # Matched below the checkout, which may itself lie in a folder of such a name.
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(rel MATCHES "(^|/)(tests|fuzz|bench)(/|$)")
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        continue()
      endif()
      get_target_property(outdir ${t} RUNTIME_OUTPUT_DIRECTORY)
      if(outdir AND NOT outdir STREQUAL "${CMAKE_BINARY_DIR}/bin" AND NOT outdir STREQUAL "${CMAKE_BINARY_DIR}/lib")
        continue()
      endif()
      get_target_property(sources ${t} SOURCES)
      set(product TRUE)
      foreach(src ${sources})
        # A generated source is matched below the build tree, any other below
        # the checkout.
        if(IS_ABSOLUTE "${src}")
          cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${src}" NORMALIZE generated)
          if(generated)
            file(RELATIVE_PATH src ${CMAKE_BINARY_DIR} ${src})
          else()
            file(RELATIVE_PATH src ${PROJECT_SOURCE_DIR} ${src})
          endif()
        endif()
        if(src MATCHES "(^|/)(tests|fuzz|bench)/")
          set(product FALSE)
        endif()
      endforeach()
      if(product)
        target_compile_options(${t} PRIVATE -Werror)
      endif()
    endforeach()
  endwhile()
endfunction()
