# Shared build settings and the helper that defines one library per folder.

set(QZ_WARNINGS -Wall -Wextra)
if(QZ_WERROR)
  list(APPEND QZ_WARNINGS -Werror)
endif()

if(QZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QZ_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(QZ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# qz_add_library(NAME [DEPS libs...] [EXCLUDE regex])
# Builds every .cpp under the calling folder into one static library. A folder
# without sources yields an interface library so dependents still link.
function(qz_add_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${QZ_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY QZ_LIBS ${name})
endfunction()

# qz_add_benchmark(target sources... [LIBS libs...])
# make test runs each benchmark once, briefly, so it stays compiled and working.
function(qz_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${target} PRIVATE ${QZ_WARNINGS})
  target_compile_definitions(${target} PRIVATE QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE qz_all benchmark::benchmark ${ARG_LIBS})
  add_test(NAME ${target}.smoke COMMAND ${target} --benchmark_min_time=0.001)
  set_tests_properties(${target}.smoke PROPERTIES LABELS bench TIMEOUT 600)
endfunction()

# qz_add_fuzzer(target sources... [LIBS libs...])
# make test runs each fuzz target for a short, bounded time.
function(qz_add_fuzzer target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE qz_all ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(seconds $ENV{QZ_FUZZ_SECONDS})
  if(NOT seconds)
    set(seconds 10)
  endif()
  add_test(NAME ${target}.run
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer $<TARGET_FILE:${target}> ${seconds}
            ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${target})
  set_tests_properties(${target}.run PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
