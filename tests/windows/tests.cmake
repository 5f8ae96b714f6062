# The tests of the Windows build: the simulated-PC suite, cross-built like the
# program, and the tests of the Windows host and of vornik.exe itself. When
# cross-building they run under wine, in one wine prefix kept in the build
# folder and made once, before the first test.

set(vornik_tests ${CMAKE_CURRENT_LIST_DIR}/..)
set(vornik_windows_tests ${CMAKE_CURRENT_LIST_DIR})

# GoogleTest from Debian's sources (package googletest), built with the
# program's own compiler; without them, or without wine to run them on, the
# program is built and the tests are not.
set(VORNIK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${VORNIK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(STATUS "No tests: GoogleTest's sources are not in ${VORNIK_GOOGLETEST_SOURCE} (package googletest)")
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  find_program(VORNIK_WINE wine)
  if(NOT VORNIK_WINE)
    message(STATUS "No tests: wine is not installed to run them (packages wine, wine64)")
    return()
  endif()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VORNIK_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

set(vornik_test_environment)
if(CMAKE_CROSSCOMPILING)
  set(vornik_wine ${VORNIK_WINE})
  set(vornik_test_environment "WINEPREFIX=${CMAKE_BINARY_DIR}/wine;WINEDEBUG=-all")
  add_test(NAME wine_prefix COMMAND bash ${vornik_windows_tests}/wine_prefix)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${vornik_test_environment}")
endif()

# The simulated-PC suite: every test of tests/ but those of the Linux host and
# of the Linux program (they include pc/host or a POSIX header); then the
# tests of the Windows host and program, here.
file(GLOB vornik_sim_sources CONFIGURE_DEPENDS ${vornik_tests}/*_test.cpp)
file(GLOB vornik_host_sources CONFIGURE_DEPENDS ${vornik_windows_tests}/*_test.cpp)
set(vornik_sources)
set(vornik_registered)
foreach(source IN LISTS vornik_sim_sources)
  file(READ ${source} text)
  if(NOT text MATCHES "#include [<\"](pc/host/|unistd\\.h|sys/)")
    list(APPEND vornik_sources ${source})
  endif()
endforeach()
list(APPEND vornik_sources ${vornik_host_sources})

# How a test program is run: the console test in a terminal of its own (its
# runs in a small window in a small one, below), the full-disk test where
# files cannot grow past 1 KiB, the others as they are.
set(vornik_runner_windows_console_test bash ${vornik_windows_tests}/in_terminal)
set(vornik_arguments_windows_console_test --gtest_filter=-VornikInASmallWindow.*)
set(vornik_runner_windows_full_disk_test bash ${vornik_windows_tests}/with_file_limit)

foreach(source IN LISTS vornik_sources)
  get_filename_component(name ${source} NAME_WE)
  set(target ${name})
  if(source IN_LIST vornik_host_sources)
    set(target windows_${name})
  endif()
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${vornik_tests})
  target_link_libraries(${target} PRIVATE vornik_app vornik_pc_sim vornik_pc_win gtest gtest_main)
  target_link_options(${target} PRIVATE -static)
  add_test(NAME ${target}
    COMMAND ${vornik_runner_${target}} ${vornik_wine} $<TARGET_FILE:${target}> ${vornik_arguments_${target}})
  list(APPEND vornik_registered ${target})
endforeach()
add_test(NAME windows_console_small_window_test
  COMMAND bash ${vornik_windows_tests}/in_terminal --size 60x10 ${vornik_wine}
          $<TARGET_FILE:windows_console_test> --gtest_filter=VornikInASmallWindow.*)
list(APPEND vornik_registered windows_console_small_window_test)
set_tests_properties(${vornik_registered} PROPERTIES
  ENVIRONMENT "${vornik_test_environment}" TIMEOUT 300 SKIP_RETURN_CODE 77)
if(CMAKE_CROSSCOMPILING)
  set_tests_properties(${vornik_registered} PROPERTIES FIXTURES_REQUIRED wine)
endif()

# The tests of vornik.exe run it from beside themselves.
foreach(target IN ITEMS windows_vornik_exe_test windows_full_disk_test windows_console_test)
  add_dependencies(${target} vornik)
endforeach()

# vornik.exe needs only the DLLs Windows ships.
add_test(NAME windows_imports COMMAND bash ${vornik_windows_tests}/check_imports ${CMAKE_OBJDUMP} $<TARGET_FILE:vornik>)

# The ZIP that cpack makes.
add_test(NAME windows_zip
  COMMAND bash ${vornik_windows_tests}/check_zip ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${PROJECT_VERSION} ${vornik_wine})
set_tests_properties(windows_zip PROPERTIES ENVIRONMENT "${vornik_test_environment}" TIMEOUT 300)
if(CMAKE_CROSSCOMPILING)
  set_tests_properties(windows_zip PROPERTIES FIXTURES_REQUIRED wine)
endif()
