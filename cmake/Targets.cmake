# Shared settings for our own targets: strict warnings, sanitizers on request.
option(MELVORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

function(melvora_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers
    # g++ 12 reports std::string members as maybe-uninitialized at -O2/-O3 (false positives).
    $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized -Wno-restrict>)
  if(MELVORA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# melvora_library(name SOURCES ... DEPS ...): one static library per module.
function(melvora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${MELVORA_GENERATED_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  melvora_defaults(${name})
  if(MELVORA_SANITIZE)
    target_link_options(${name} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()

# melvora_test(name SOURCES ... DEPS ...): a GoogleTest executable registered with ctest.
function(melvora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  melvora_defaults(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
