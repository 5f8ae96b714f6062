# The tests of the Windows build: the simulated-PC suite, cross-built like the
# program, and the tests of the Windows host and of vornik.exe itself. When
# cross-building they run under wine, in one wine prefix kept in the build
# folder and made once, before the first test; a test that needs a console
# runs in a terminal of its own (a tmux pane), which is then wine's console.

set(vornik_tests ${CMAKE_CURRENT_LIST_DIR}/..)

# GoogleTest from Debian's sources (package googletest), built with the
# program's own compiler.
set(VORNIK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VORNIK_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

if(CMAKE_CROSSCOMPILING)
  find_program(VORNIK_WINE wine REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORNIK_WINE})
  set(vornik_wine_prefix ${CMAKE_BINARY_DIR}/wine)
  set(vornik_test_environment "WINEPREFIX=${vornik_wine_prefix};WINEDEBUG=-all")
  # Wine's first start in a prefix takes seconds; every test after it, a moment.
  find_program(VORNIK_WINEBOOT wineboot REQUIRED)
  add_test(NAME wine_prefix COMMAND ${VORNIK_WINEBOOT} --init)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${vornik_test_environment}")
endif()

# The simulated-PC suite: every test of tests/ but those of the Linux host and
# of the Linux program (they include pc/host or a POSIX header).
file(GLOB vornik_sim_sources CONFIGURE_DEPENDS ${vornik_tests}/*_test.cpp)
set(vornik_windows_tests)
foreach(source IN LISTS vornik_sim_sources)
  file(READ ${source} text)
  if(NOT text MATCHES "#include [<\"](pc/host/|unistd\\.h|sys/)")
    list(APPEND vornik_windows_tests ${source})
  endif()
endforeach()
file(GLOB vornik_host_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
list(APPEND vornik_windows_tests ${vornik_host_sources})

foreach(source IN LISTS vornik_windows_tests)
  get_filename_component(name ${source} NAME_WE)
  if(source IN_LIST vornik_host_sources)
    set(name windows_${name})
  endif()
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${vornik_tests})
  target_link_libraries(${name} PRIVATE vornik_app vornik_pc_sim vornik_pc_win gtest gtest_main)
  target_link_options(${name} PRIVATE -static)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${vornik_test_environment}" TIMEOUT 300)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endforeach()
