# The ZIP of the Windows build, made by `cpack -G ZIP` in the build folder:
# vornik-<version>-win64.zip with vornik.exe, the README and the manual as
# plain text (made from the manual page at build time, with groff).
find_program(VORNIK_GROFF groff REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vornik.txt
  COMMAND ${CMAKE_COMMAND} -DGROFF=${VORNIK_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/doc/vornik.1
          -DTEXT=${CMAKE_BINARY_DIR}/vornik.txt -P ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/vornik.1 ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
  VERBATIM)
add_custom_target(vornik_manual_text ALL DEPENDS ${CMAKE_BINARY_DIR}/vornik.txt)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/vornik.txt DESTINATION .)

set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "vornik")
set(CPACK_PACKAGE_VENDOR "Vornik Log")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "vornik-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
include(CPack)
