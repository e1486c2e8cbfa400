# Shared build rules: warnings, sanitizers, and the helpers each folder uses.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)

set(VORKAN_CONTENT_DIR ${PROJECT_SOURCE_DIR}/content)

add_library(vorkan_warnings INTERFACE)
target_compile_options(vorkan_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(VORKAN_WERROR)
  target_compile_options(vorkan_warnings INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports std::string copies inlined at -O2 as overlapping memcpy (a known false
    # positive); it stays a warning so optimised builds still pass with -Werror.
    target_compile_options(vorkan_warnings INTERFACE -Wno-error=restrict)
  endif()
endif()

if(VORKAN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(VORKAN_TSAN=1)
elseif(VORKAN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VORKAN_SANITIZE)
  message(FATAL_ERROR "VORKAN_SANITIZE must be thread, address or empty")
endif()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt,
# so each subsystem owns its own build file and nobody edits a shared list.
# VORKAN_SKIP_DIRS (source-relative paths, ';'-separated) leaves folders out of a developer's
# own build while they are half-written.
set(VORKAN_SKIP_DIRS "" CACHE STRING "Source folders to leave out of this build")
macro(vorkan_add_children)
  file(GLOB _vorkan_children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _vorkan_children)
  foreach(_vorkan_child IN LISTS _vorkan_children)
    file(RELATIVE_PATH _vorkan_rel "${PROJECT_SOURCE_DIR}" "${_vorkan_child}")
    if("${_vorkan_rel}" IN_LIST VORKAN_SKIP_DIRS)
      continue()
    endif()
    if(IS_DIRECTORY "${_vorkan_child}" AND EXISTS "${_vorkan_child}/CMakeLists.txt")
      add_subdirectory("${_vorkan_child}")
    endif()
  endforeach()
endmacro()

# Adds DIR when it has a CMakeLists.txt (folders that later work fills in).
function(vorkan_optional_subdir dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# vorkan_library(NAME SOURCES... [DEPS libs...])
function(vorkan_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE vorkan_warnings)
endfunction()

# vorkan_test(NAME SOURCES... [DEPS libs...] [LABELS labels...] [TIMEOUT s])
# One GoogleTest program; every TEST becomes its own CTest entry.
function(vorkan_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main vorkan_warnings)
  target_compile_definitions(${name} PRIVATE VORKAN_CONTENT_DIR="${VORKAN_CONTENT_DIR}"
                             VORKAN_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Scratch files go under this build directory, so two builds testing at once never share them.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp/")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Entries are named program.Suite.Test, so `ctest -R test_server_` selects one program.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "${name}." PROPERTIES ${props})
endfunction()

# vorkan_bench(NAME SOURCES... [DEPS libs...]) -> build/bin/bench_NAME, run by ./dev bench NAME
function(vorkan_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark vorkan_warnings)
  target_compile_definitions(bench_${name} PRIVATE VORKAN_CONTENT_DIR="${VORKAN_CONTENT_DIR}")
endfunction()
