# Helpers shared by the subsystem folders.

# tessary_add_library(NAME [DEPS lib...])
# A static library from the .cpp/.c files under the calling folder, subfolders
# included, except subfolders that declare a target of their own (they have a
# CMakeLists.txt). A folder with no sources yet gives an interface library so
# the targets that depend on it still configure.
function(tessary_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE own_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(sources "")
  foreach(file ${found})
    set(keep TRUE)
    foreach(list ${own_lists})
      get_filename_component(dir ${list} DIRECTORY)
      string(FIND "${file}" "${dir}/" at)
      if(at EQUAL 0)
        set(keep FALSE)
      endif()
    endforeach()
    if(keep)
      list(APPEND sources ${file})
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tessary_add_tests(NAME [SOURCES file...] [LIBS lib...])
# One GoogleTest executable, from SOURCES or else from every .cpp file of the
# calling folder, registered with CTest test by test. Tests run from the
# folder so fixture paths stay short.
function(tessary_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TESSARY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSARY_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    TESSARY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# tessary_add_fuzz(NAME SOURCES file... LIBS lib... [CORPUS dir] [ITERATIONS n])
# A fuzz target defining LLVMFuzzerTestOneInput. With TESSARY_BUILD_FUZZ (a
# clang build) it links libFuzzer for long runs; otherwise it links our small
# driver and runs as a bounded CTest smoke test over the corpus.
function(tessary_add_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS;ITERATIONS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_ITERATIONS)
    set(ARG_ITERATIONS 2000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(TESSARY_BUILD_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzDriver.cpp)
    add_test(NAME ${name}.smoke COMMAND ${name} --iterations ${ARG_ITERATIONS} ${ARG_CORPUS})
  endif()
endfunction()
