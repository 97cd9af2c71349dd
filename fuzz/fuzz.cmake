# The fuzz targets. Their bodies (fuzz/targets/) are a library that the
# corpus replay test links in every build; the libFuzzer executables exist
# only in the clang configuration:
#   cmake -S . -B build-fuzz -DVELKO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
option(VELKO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(VELKO_FUZZ_TARGETS emulator dropfile config lockout datafiles input inputline league)

file(GLOB fuzz_target_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets/*.cpp)
add_library(velko_fuzz STATIC EXCLUDE_FROM_ALL ${fuzz_target_src})
target_link_libraries(velko_fuzz PUBLIC velko_game velko_fakes velko_test_driver)
target_compile_definitions(velko_fuzz PRIVATE VELKO_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")

if(TARGET fuzz_tests)
  target_link_libraries(fuzz_tests PRIVATE velko_fuzz)
  target_compile_definitions(fuzz_tests PRIVATE VELKO_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus")
endif()

if(VELKO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELKO_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Everything the targets reach is instrumented for coverage and checked
  # by the sanitizers; undefined behaviour aborts like any other finding.
  set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  foreach(lib velko_text velko_platform velko_terminal velko_door velko_records velko_league velko_bulletins velko_game velko_fakes velko_fuzz)
    target_compile_options(${lib} PRIVATE ${fuzz_flags})
    target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
  endforeach()
  foreach(t ${VELKO_FUZZ_TARGETS})
    add_executable(fuzz_${t} ${CMAKE_SOURCE_DIR}/fuzz/${t}.cpp)
    target_compile_options(fuzz_${t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${t} PRIVATE velko_fuzz)
  endforeach()
  add_custom_target(fuzz_all)
  list(TRANSFORM VELKO_FUZZ_TARGETS PREPEND fuzz_ OUTPUT_VARIABLE fuzz_executables)
  add_dependencies(fuzz_all ${fuzz_executables})
endif()
