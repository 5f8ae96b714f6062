# Every C and C++ source of the tree is as .clang-format lays it out.
#
# Run as `cmake -DROOT=<tree> -DCLANG_FORMAT=<program> -P check_format.cmake`;
# the files clang-format would change are listed, and the check fails.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT CLANG_FORMAT)
  message(FATAL_ERROR "check_format: ROOT and CLANG_FORMAT must be set")
endif()

set(sources)
foreach(directory IN ITEMS main app rt pc tests fuzz bench)
  file(GLOB_RECURSE found "${ROOT}/${directory}/*.cpp" "${ROOT}/${directory}/*.h" "${ROOT}/${directory}/*.c")
  list(APPEND sources ${found})
endforeach()
list(FILTER sources EXCLUDE REGEX "/build[^/]*/")
list(SORT sources)

execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run -Werror ${sources}
  WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE status ERROR_VARIABLE complaints)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: [^\n]*" lines "${complaints}")
  set(files)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:.*" "" file "${line}")
    list(APPEND files "${file}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    message(NOTICE "${file}: not as .clang-format lays it out")
  endforeach()
  message(FATAL_ERROR "check_format: run clang-format -i on the files above")
endif()
list(LENGTH sources count)
message(STATUS "check_format: ${count} files as .clang-format lays them out")
