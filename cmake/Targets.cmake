# Shared settings for our own targets: strict warnings, sanitizers on request.
option(MELVORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(MELVORA_TEST_ENV "")
if(MELVORA_SANITIZE)
  # System libraries keep process-long caches that LeakSanitizer reports; ours are not suppressed.
  set(MELVORA_TEST_ENV ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
endif()

function(melvora_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers
    # g++ 12 reports std::string members as maybe-uninitialized at -O2/-O3 (false positives).
    $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized -Wno-restrict>)
  if(MELVORA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# melvora_library(name SOURCES ... DEPS ...): one static library per module (src/<module>).
# Its include path holds only its own folder ("<module>/x.h") and, through DEPS, the folders of the
# libraries below it, so that an include reaching upward, or sideways to a module not linked, fails
# to compile instead of slipping through.
function(melvora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  get_filename_component(module ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/module-include/${module})
  if(NOT EXISTS ${root}/${module})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${module} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${root} ${MELVORA_GENERATED_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  melvora_defaults(${name})
  if(MELVORA_SANITIZE)
    target_link_options(${name} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()

# A GoogleTest executable; tests/ is on its include path for the shared test helpers.
function(_melvora_test_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  melvora_defaults(${name})
endfunction()

# melvora_test(name SOURCES ... DEPS ...): a GoogleTest executable registered with ctest.
function(melvora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  _melvora_test_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${MELVORA_TEST_ENV})
endfunction()

# melvora_test_wrapped(test WRAPPER command... [TARGET executable] [SOURCES ... DEPS ...]
#                      [ARGS ...] [REQUIRES program...] [TIMEOUT seconds]):
# one ctest test that runs a GoogleTest executable through a wrapper command (a private X
# server, D-Bus session or keyring), as `command... <executable> ARGS...`. With SOURCES the
# executable is built (named after TARGET, else after the test); without, TARGET names one built
# earlier, so that one executable can run under several wrappers. The test is registered only when
# every program in REQUIRES is installed; the executable is built either way.
function(melvora_test_wrapped test)
  cmake_parse_arguments(ARG "" "TARGET;TIMEOUT" "WRAPPER;SOURCES;DEPS;ARGS;REQUIRES" ${ARGN})
  if(NOT ARG_WRAPPER)
    message(FATAL_ERROR "melvora_test_wrapped(${test}): WRAPPER is required")
  endif()
  if(NOT ARG_TARGET)
    set(ARG_TARGET ${test})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_SOURCES)
    _melvora_test_executable(${ARG_TARGET} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  endif()
  foreach(program IN LISTS ARG_REQUIRES)
    string(MAKE_C_IDENTIFIER "MELVORA_PROGRAM_${program}" var)
    find_program(${var} ${program})
    if(NOT ${var})
      message(WARNING "${program} not found: the test ${test} is not registered")
      return()
    endif()
    # A wrapper that is itself a required program runs from where it was found.
    list(GET ARG_WRAPPER 0 command)
    if(command STREQUAL program)
      list(REMOVE_AT ARG_WRAPPER 0)
      list(PREPEND ARG_WRAPPER ${${var}})
    endif()
  endforeach()
  add_test(NAME ${test} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${ARG_TARGET}> ${ARG_ARGS})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${MELVORA_TEST_ENV})
endfunction()
