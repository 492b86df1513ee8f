# Helpers shared by every directory of the build.
find_package(GTest REQUIRED)
include(GoogleTest)

set(TAMRIX_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
# The IDE keeps recent files and saved settings under XDG_CONFIG_HOME: tests keep theirs in the
# build tree, never in the user's own (a test that looks at them sets its own).
set(TAMRIX_TEST_ENV "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config")

# tamrix_test(NAME SOURCES... [LIBS libs...] [LABELS labels...])
# A GoogleTest program whose cases are registered with CTest one by one.
function(tamrix_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TAMRIX_TEST_DIR})
  target_compile_definitions(${name} PRIVATE
    TAMRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAMRIX_TREE="${TAMRIX_TREE}"
    TAMRIX_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set(properties ENVIRONMENT "${TAMRIX_TEST_ENV}")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# tamrix_fuzzer(NAME SOURCES... [LIBS libs...] [CORPUS dir] [RUNS n])
# A libFuzzer target, built only with TAMRIX_FUZZ; a run of it of RUNS inputs (at least
# TAMRIX_FUZZ_RUNS) is one CTest test, which fails when TAMRIX_FUZZ_SECONDS cuts it short; the
# inputs it adds go to build/fuzz/NAME.corpus, emptied at the start of each run.
# Files in the CORPUS directory (crashing inputs found earlier among them) are replayed first,
# and each of them once more by name in a test of its own (fuzz_replay.NAME).
function(tamrix_fuzzer name)
  if(NOT TAMRIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS OR F_RUNS LESS TAMRIX_FUZZ_RUNS)
    set(F_RUNS ${TAMRIX_FUZZ_RUNS})
  endif()
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  set(dirs)
  if(F_CORPUS)
    list(APPEND dirs ${F_CORPUS})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/fuzz_runs.sh ${F_RUNS} ${TAMRIX_FUZZ_SECONDS}
            ${work} $<TARGET_FILE:${name}> -timeout=10 -rss_limit_mb=2048 ${dirs})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600 ENVIRONMENT "${TAMRIX_TEST_ENV}")
  # Every input kept in the corpus (the crashing ones found earlier among them) runs once, by
  # name, whatever the bounded run above gets to.
  if(F_CORPUS)
    file(GLOB kept LIST_DIRECTORIES false CONFIGURE_DEPENDS ${F_CORPUS}/*)
    if(kept)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} -timeout=10 -rss_limit_mb=2048 ${kept})
      set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 600 ENVIRONMENT "${TAMRIX_TEST_ENV}")
    endif()
  endif()
endfunction()

# tamrix_static_program(TARGET)
# The chain runs veltacc, veltaas and veltald once per file: a static program skips the dynamic
# loader, which costs each of them about as much as its work on a small file. Position-independent,
# because a plain static program registers its unwind tables and sorts them on the first throw
# (every veltacc run ends with one). Sanitizer and fuzz builds need their shared run-times.
include(CheckLinkerFlag)
check_linker_flag(CXX -static-pie TAMRIX_HAS_STATIC_PIE)
function(tamrix_static_program name)
  if(TAMRIX_HAS_STATIC_PIE AND NOT TAMRIX_SANITIZE AND NOT TAMRIX_FUZZ)
    set_property(TARGET ${name} PROPERTY POSITION_INDEPENDENT_CODE ON)
    target_link_options(${name} PRIVATE -static-pie)
  endif()
endfunction()
