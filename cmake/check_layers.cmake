# The layers of the tree and the one direction of their arrows:
#
#   main/     the composition root: builds a machine, runs the program on it
#   app/      the time log            may include app/ and rt/
#   rt/       the run-time services   may include rt/ and the machine's interface
#   pc/       the machine's interface (the files directly in pc/): pc/ only
#   pc/host/, pc/sim/, pc/win/        one machine each: its own files and the interface
#
# Run as `cmake -DROOT=<tree> -P check_layers.cmake`; every include that points
# the wrong way is listed as file:line, and the check fails.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()

# The layer a path in the tree belongs to, or "" for one outside the layers.
function(layer_of path result)
  if(path MATCHES "^(main|app|rt)/")
    set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^pc/(host|sim|win)/")
    set(${result} "pc/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^pc/[^/]+$")
    set(${result} "pc" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

set(allowed_main "main;app;rt;pc;pc/host;pc/sim;pc/win")
set(allowed_app "app;rt")
set(allowed_rt "rt;pc")
set(allowed_pc "pc")
set(allowed_pc/host "pc;pc/host")
set(allowed_pc/sim "pc;pc/sim")
set(allowed_pc/win "pc;pc/win")

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/main/*" "${ROOT}/app/*" "${ROOT}/rt/*" "${ROOT}/pc/*")
list(SORT sources)
set(wrong 0)
foreach(source IN LISTS sources)
  if(NOT source MATCHES "\\.(h|cpp)$")
    continue()
  endif()
  layer_of("${source}" from)
  file(STRINGS "${ROOT}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    layer_of("${target}" to)
    if(to STREQUAL "" OR NOT to IN_LIST allowed_${from})
      message(NOTICE "${source}:${number}: ${from} may not include ${target}")
      math(EXPR wrong "${wrong} + 1")
    endif()
  endforeach()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "check_layers: ${wrong} include(s) point the wrong way")
endif()
list(LENGTH sources count)
message(STATUS "check_layers: ${count} files, every include points down")
