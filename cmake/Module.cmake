# Shared build rules: warnings, sanitizers, one library per folder, tests, benchmarks, fuzz targets.

# One output folder per build: every program, module and data file lands in bin/, so programs load the
# modules and the skins beside them. Test programs and test-only modules stay in their own folders.
set(KV_BIN_DIR ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KV_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KV_BIN_DIR})

# kv_local_output(<targets...>): keeps build tools, test programs and test modules out of bin/.
function(kv_local_output)
  foreach(t IN LISTS ARGN)
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
endfunction()

set(KV_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
if(KV_WERROR)
  list(APPEND KV_WARNINGS -Werror)
endif()

# Pixel arithmetic must not be re-associated or contracted.
add_compile_options(-ffp-contract=off -fno-fast-math)

# LLVM's linker where installed: the test programs link in a fraction of the time.
find_program(KV_LLD ld.lld)
if(KV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(KV_FUZZ)
  # Coverage for libFuzzer in every library, not only in the fuzz programs.
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Pixel loops whose comparisons guide nothing are left uninstrumented (fuzz/coverage_ignore.txt). The
  # list's digest is on every command line, so a changed list rebuilds everything; ccache hashes the list
  # itself (CCACHE_EXTRAFILES).
  set(kv_ignore ${PROJECT_SOURCE_DIR}/fuzz/coverage_ignore.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kv_ignore})
  file(SHA1 ${kv_ignore} kv_ignore_digest)
  add_compile_options(-fsanitize-coverage-ignorelist=${kv_ignore} -DKV_COVERAGE_IGNORE=${kv_ignore_digest})
  # libFuzzer keeps pointers to every loaded module's counters: a module the code under test unloads
  # must stay mapped.
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-z,nodelete")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-z,nodelete")
endif()

if(KV_SANITIZE_THREAD)
  # ThreadSanitizer: the threaded tests (worker threads, the player's clip thread) run under it.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Out-of-range float-to-integer conversions: outside g++'s "undefined" group, inside clang's.
  include(CheckCXXCompilerFlag)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=float-cast-overflow)
  check_cxx_compiler_flag(-fsanitize=float-cast-overflow KV_HAS_FLOAT_CAST_OVERFLOW)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(KV_HAS_FLOAT_CAST_OVERFLOW)
    add_compile_options(-fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
    add_link_options(-fsanitize=float-cast-overflow)
  endif()
  # Programs at fixed addresses: the sanitizers' per-check data makes a position-independent program
  # carry hundreds of thousands of relocations, which every test process would apply at start.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# kv_module(<target> [SHARED|MODULE] DEPS <targets...> [LIBS <libs...>] [TEST_DEPS <targets...>])
# Builds every *.cpp of the calling folder into one library; the folder's
# tests/ are built into <target>_tests and registered with CTest.
function(kv_module target)
  cmake_parse_arguments(KV "SHARED;MODULE;INTERFACE_ONLY" "" "DEPS;SOURCES;LIBS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(APPEND srcs ${KV_SOURCES})
  if(NOT srcs)
    # A folder whose code is all in headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${KV_DEPS} ${KV_LIBS})
    if(KV_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      kv_tests(${target}_tests DEPS ${target} TEST_DEPS ${KV_TEST_DEPS})
    endif()
    return()
  endif()
  if(KV_SHARED)
    add_library(${target} SHARED ${srcs})
  elseif(KV_MODULE)
    add_library(${target} MODULE ${srcs})
  else()
    add_library(${target} STATIC ${srcs})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${target} PUBLIC ${KV_DEPS} ${KV_LIBS})
  if(KV_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    if(KV_MODULE)
      # A module is loaded, never linked: its tests link what it depends on and load it.
      kv_tests(${target}_tests DEPS ${KV_DEPS} LIBS ${KV_LIBS} TEST_DEPS ${KV_TEST_DEPS})
      if(TARGET ${target}_tests)
        add_dependencies(${target}_tests ${target})
      endif()
    else()
      kv_tests(${target}_tests DEPS ${target} TEST_DEPS ${KV_TEST_DEPS})
    endif()
  endif()
endfunction()

# GoogleTest's header, compiled once for every test program. The flags that a precompiled header
# must share with its users are the test programs' own (-fPIE, warnings, defines). GoogleMock stays
# out: no test uses it, and with it in the header every unit paid more for instantiating and
# generating its templates than it saved on parsing.
function(kv_test_pch)
  if(TARGET kv_test_pch)
    return()
  endif()
  add_library(kv_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  set_target_properties(kv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(kv_test_pch PRIVATE -fPIE ${KV_WARNINGS} ${KV_TEST_OPTIMIZE})
  target_link_libraries(kv_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(kv_test_pch PRIVATE <gtest/gtest.h>)
endfunction()

# kv_tests(<target> DEPS <targets...> [LIBS <libs...>] [TEST_DEPS <targets...>] [SOURCES <files...>] [GMOCK])
# Every tests/*.cpp of the folder (or the SOURCES given) into one GoogleTest program, which may use the
# testing/ library; GMOCK links GoogleMock too.
function(kv_tests target)
  cmake_parse_arguments(KV "GMOCK" "" "DEPS;LIBS;TEST_DEPS;SOURCES" ${ARGN})
  # Test-only dependencies may name targets that other folders have not created yet.
  foreach(t IN LISTS KV_TEST_DEPS)
    list(APPEND KV_DEPS "$<TARGET_NAME_IF_EXISTS:${t}>")
  endforeach()
  if(KV_SOURCES)
    set(tsrcs ${KV_SOURCES})
  else()
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT tsrcs)
    return()
  endif()
  add_executable(${target} ${tsrcs})
  kv_local_output(${target})
  target_compile_options(${target} PRIVATE ${KV_WARNINGS} ${KV_TEST_OPTIMIZE})
  if(KV_TEST_PCH)
    kv_test_pch()
    target_precompile_headers(${target} REUSE_FROM kv_test_pch)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${KV_DEPS} ${KV_LIBS} kv_testing GTest::gtest GTest::gtest_main)
  if(KV_GMOCK)
    target_link_libraries(${target} PRIVATE GTest::gmock)
  endif()
  target_compile_definitions(${target} PRIVATE
    KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()

# A sanitizer's report or a runtime error in a program's output fails its test, whatever it returns.
set(KV_SANITIZER_FAILS "Sanitizer|runtime error")

# kv_cli_test(<name> [PASS <regex>] [FAIL <regex>] [WORKING_DIRECTORY <dir>] [PROPERTIES <props...>]
#             COMMAND <program> <args...>): a program run as a test; besides FAIL, a sanitizer's report fails it.
function(kv_cli_test name)
  # PARSE_ARGV keeps a regex or property value with ";" (a list of alternatives) whole.
  cmake_parse_arguments(PARSE_ARGV 1 KV "" "PASS;FAIL;WORKING_DIRECTORY" "COMMAND;PROPERTIES")
  set(wd)
  if(KV_WORKING_DIRECTORY)
    set(wd WORKING_DIRECTORY ${KV_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${name} COMMAND ${KV_COMMAND} ${wd})
  set(fail "${KV_SANITIZER_FAILS}")
  if(DEFINED KV_FAIL)
    string(APPEND fail "|${KV_FAIL}")
  endif()
  set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "${fail}")
  if(DEFINED KV_PASS)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${KV_PASS}")
  endif()
  if(KV_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${KV_PROPERTIES})
  endif()
endfunction()

# kv_bench(<name> SOURCES <files...> DEPS <targets...>): a Google Benchmark program.
function(kv_bench name)
  cmake_parse_arguments(KV "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KV_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${KV_SOURCES})
  kv_local_output(bench_${name})
  target_compile_options(bench_${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${KV_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# The system libraries' one-time allocations that LeakSanitizer must not report in a fuzz run, from
# fuzz/lsan.supp, as the sanitizer's built-in default.
function(kv_fuzz_suppressions)
  set(out ${PROJECT_BINARY_DIR}/fuzz_lsan_suppressions.cpp)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/lsan.supp)
  file(READ ${PROJECT_SOURCE_DIR}/fuzz/lsan.supp supp)
  file(CONFIGURE OUTPUT ${out} CONTENT "// LeakSanitizer's default suppressions, made from fuzz/lsan.supp.
extern \"C\" const char* __lsan_default_suppressions() {
    return R\"kv(@supp@)kv\";
}
" @ONLY)
endfunction()

# kv_fuzz(<name> SOURCES <files...> DEPS <targets...> [CORPUS <dir>] [RANDOM <count>])
# With KV_FUZZ (clang) a libFuzzer program; otherwise a replay program that runs
# every file of the corpus folder through LLVMFuzzerTestOneInput as a CTest test,
# then <count> (256 unless given) deterministic random inputs.
function(kv_fuzz name)
  cmake_parse_arguments(KV "" "CORPUS;RANDOM" "SOURCES;DEPS" ${ARGN})
  if(KV_FUZZ)
    # The fuzz preset's programs, in its bin/ (scripts/fuzz.sh runs them), with fuzz/lsan.supp built in.
    kv_fuzz_suppressions()
    add_executable(fuzz_${name} ${KV_SOURCES} ${PROJECT_BINARY_DIR}/fuzz_lsan_suppressions.cpp)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${KV_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    kv_local_output(fuzz_${name})
  endif()
  target_compile_options(fuzz_${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(fuzz_${name} PRIVATE ${KV_DEPS})
  if(KV_TESTS AND NOT KV_FUZZ AND KV_CORPUS)
    set(random_args)
    if(DEFINED KV_RANDOM)
      set(random_args --random=${KV_RANDOM})
    endif()
    add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} ${random_args} ${KV_CORPUS})
  endif()
endfunction()
