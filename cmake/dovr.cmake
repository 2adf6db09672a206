# Project-wide compile settings and the helpers every module's CMakeLists.txt uses.

# Bit-identical floating point: no contraction into fused multiply-adds, no fast-math,
# no host-specific instruction sets.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
# g++ 12's -O3 inlining of std::string and std::variant raises false -Wrestrict and
# -Wmaybe-uninitialized reports in the standard headers; the -O2 builds keep both on.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict> $<$<CONFIG:Release>:-Wno-maybe-uninitialized>)
endif()

# Line tables are enough for backtraces and sanitizer reports; full debug information adds
# about a third to every compile. DOVR_FULL_DEBUG_INFO restores it.
option(DOVR_FULL_DEBUG_INFO "Full debug information instead of line tables" OFF)
if(NOT DOVR_FULL_DEBUG_INFO)
  add_compile_options($<$<NOT:$<CONFIG:Release>>:-g1>)
endif()

# lld links the large test binaries much faster than ld.bfd.
find_program(DOVR_LLD ld.lld)
if(DOVR_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Libraries, test and benchmark binaries compile their sources in batches: most of a
# file's compile is parsing the standard library and the common headers, which a batch
# does once. A source whose file-local names clash with a neighbour's is left out with
# the SKIP_UNITY_BUILD_INCLUSION source property in its module's CMakeLists.txt.
option(DOVR_UNITY "Compile sources in batches" ON)
set(DOVR_UNITY_BATCH 16 CACHE STRING "Sources per batch of a library, test or benchmark binary")
function(dovr_batch target)
  if(DOVR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DOVR_UNITY_BATCH})
  endif()
endfunction()

set(DOVR_SANITIZE_OPT -Og CACHE STRING "Optimisation of module code in the sanitizer tree")
if(DOVR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # The same false -Wmaybe-uninitialized reports in std::variant and std::string as at -O3.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=address,undefined)
  # Position-dependent executables: the sanitizers' metadata holds well over a million
  # absolute addresses, which a position-independent test binary relocates at every start
  # (about half of a small test's run under the sanitizers). This tree never ships.
  add_link_options(-no-pie)
endif()

# The sanitizer's run-time defaults, compiled into an executable of a sanitizer build.
function(dovr_sanitizer_defaults target)
  if(DOVR_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
endfunction()

# dovr_module(<name> SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
# Makes the static library dovr_<name> (alias dovr::<name>) rooted at src/ for includes.
function(dovr_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(target dovr_${name})
  if(M_SOURCES)
    add_library(${target} STATIC ${M_SOURCES})
    dovr_batch(${target})
    if(DOVR_SANITIZE)
      # Module code at -Og with the frame pointer: reports stay exact and the tests, whose
      # time goes mostly into module code, run far faster than at -O0. Against -O1 it
      # compiles in about 30% less time under the sanitizers and the tests take 5 to 12%
      # longer. Test sources stay at -O0, where their large batches compile quickly.
      target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:${DOVR_SANITIZE_OPT}>)
    endif()
    # The test tree (RelWithDebInfo) compiles module code at -O1 too: about half the
    # compile of -O2, and its tests took 3% longer. Release, what players run, stays at -O3.
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${M_LINKS} PRIVATE ${M_PRIVATE_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${M_LINKS})
  endif()
  add_library(dovr::${name} ALIAS ${target})
endfunction()

# Test sources compile unoptimised in every tree: at -O2 they took twice as long, and the
# time of a test run goes into module code, which keeps its tree's level.
set(DOVR_TEST_OPTIONS -O0)
# Under the sanitizers test sources keep AddressSanitizer but leave out the undefined-behaviour
# checks, a third of their compile; module code, what the tests exercise, keeps both.
if(DOVR_SANITIZE)
  list(APPEND DOVR_TEST_OPTIONS -fno-sanitize=undefined)
endif()

# One precompiled header of GoogleTest and the standard library serves every test binary:
# each batch of test sources parsed them anew, three seconds a batch.
option(DOVR_TEST_PCH "Share one precompiled header among the test binaries" ON)
function(dovr_test_pch target)
  if(NOT DOVR_TEST_PCH)
    return()
  endif()
  if(NOT TARGET dovr_test_pch)
    add_library(dovr_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(dovr_test_pch PRIVATE GTest::gtest)
    target_compile_options(dovr_test_pch PRIVATE ${DOVR_TEST_OPTIONS})
    target_compile_definitions(dovr_test_pch PRIVATE _REENTRANT)
    target_precompile_headers(dovr_test_pch PRIVATE
      <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <cstring> <filesystem> <fstream>
      <functional> <limits> <map> <memory> <optional> <span> <sstream> <string> <variant>
      <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM dovr_test_pch)
  # SDL's flags define _REENTRANT, a no-op with glibc and g++'s _GNU_SOURCE, but a header
  # is only taken where every macro is as it was: every test source has it.
  target_compile_definitions(${target} PRIVATE _REENTRANT)
endfunction()

# dovr_tests(<name> SOURCES ... [LINKS ...] [COST seconds])
# One GoogleTest binary per module; each test case becomes a CTest test.
function(dovr_tests name)
  if(NOT DOVR_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "COST" "SOURCES;LINKS" ${ARGN})
  set(target ${name}_tests)
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE dovr::${name} ${T_LINKS} GTest::gtest GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${DOVR_TEST_OPTIONS})
  # Test data is found from these folders, never from the working folder: the binary runs
  # from anywhere. DOVR_TEST_SOURCE_DIR is the folder of the module's CMakeLists.txt.
  target_compile_definitions(${target} PRIVATE DOVR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DOVR_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  dovr_test_pch(${target})
  dovr_sanitizer_defaults(${target})
  dovr_batch(${target})
  # COST: a binary of slow cases (seconds each) starts its cases first in a parallel run,
  # so that none of them is left to run alone at the end.
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  if(DOVR_TEST_PER_SUITE)
    dovr_discover_suites(${target} ${name} ${T_COST})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${name} COST ${T_COST})
  endif()
endfunction()

# One CTest test per GoogleTest suite ("<module>:<suite>"), listed when ctest runs, as
# gtest_discover_tests lists cases. The sanitizer tree's default: a process start under the
# sanitizers costs about 0.2 s of CPU, and there are three times as many cases as suites.
option(DOVR_TEST_PER_SUITE "One CTest test per GoogleTest suite instead of per case" ${DOVR_SANITIZE})
function(dovr_discover_suites target label cost)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(DOVR_SUITES_BINARY [==[$<TARGET_FILE:${target}>]==])
set(DOVR_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(DOVR_SUITES_LABEL [==[${label}]==])
set(DOVR_SUITES_COST [==[${cost}]==])
set(DOVR_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# dovr_bench(<name> SOURCES ... [LINKS ...])
# One Google Benchmark binary per module, named <name>_bench; tools/bench runs them all.
function(dovr_bench name)
  if(NOT DOVR_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LINKS" ${ARGN})
  set(target ${name}_bench)
  add_executable(${target} ${B_SOURCES})
  target_link_libraries(${target} PRIVATE dovr::${name} ${B_LINKS} benchmark::benchmark benchmark::benchmark_main)
  # Only the Release tree's benchmarks are measured (tools/bench); the others are built so
  # that they keep compiling, as cheaply as possible.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Release>>:-O0 -g0>)
  dovr_batch(${target})
  set_property(GLOBAL APPEND PROPERTY DOVR_BENCHES ${target})
endfunction()

# dovr_xvfb_test(<name> <module> <gtest filter> <screen>)
# Runs the window cases of a test binary again under a virtual X display (they skip
# without one). One at a time: concurrent `xvfb-run -a` can pick the same display.
find_program(DOVR_XVFB_RUN xvfb-run)
function(dovr_xvfb_test name module filter screen)
  if(NOT DOVR_TESTS OR NOT DOVR_XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${DOVR_XVFB_RUN} -a -s "-screen 0 ${screen} -noreset" $<TARGET_FILE:${module}_tests> --gtest_filter=${filter}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb LABELS ${module}
    ENVIRONMENT "SDL_VIDEODRIVER=x11;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
endfunction()

# dovr_embed(<target> <symbol> <file under assets/, or the absolute path of a generated file>)
# Compiles the asset into <target> as `dovr_assets::<symbol>` (bytes, NUL-terminated) and
# `dovr_assets::<symbol>_size`. Declare both with DOVR_EMBEDDED(<symbol>) from common/embedded.h.
# A generated file must be the OUTPUT of a custom command in the same directory.
function(dovr_embed target symbol asset)
  if(IS_ABSOLUTE ${asset})
    set(in ${asset})
  else()
    set(in ${PROJECT_SOURCE_DIR}/assets/${asset})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/embedded
    COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${asset}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # Kept out of the batches: an asset edit rebuilds only its own array.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
