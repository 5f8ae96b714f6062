# The Windows build: the Windows host in place of the Linux one, the program
# linked statically (it needs only what Windows itself ships), the tests run
# under wine when cross-building, and the ZIP that cpack makes.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win
#   (cd build-win && cpack -G ZIP)     # vornik-<version>-win64.zip

# The PC on Windows, for the program.
add_library(vornik_pc_win STATIC
  pc/win/console.cpp pc/win/dos.cpp pc/win/dos_files.cpp pc/win/handles.cpp pc/win/names.cpp
  pc/win/replacement.cpp pc/win/sharing.cpp pc/win/standard_output.cpp pc/win/win32_errors.cpp)
target_compile_definitions(vornik_pc_win PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(vornik_pc_win PUBLIC vornik_pc vornik_pc_video ntdll)

# The program: the time log run on the Windows PC.
add_executable(vornik main/windows.cpp)
target_link_libraries(vornik PRIVATE vornik_app vornik_pc_win)
target_link_options(vornik PRIVATE -municode -static -Wl,--gc-sections -Wl,-O1)
install(TARGETS vornik RUNTIME DESTINATION .)

if(VORNIK_TESTS)
  enable_testing()
  include(${CMAKE_CURRENT_LIST_DIR}/../tests/windows/tests.cmake)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/windows_zip.cmake)
