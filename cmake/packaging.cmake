# Installation of the manual page and the package's documents, and the Debian
# package built by `cpack -G DEB` from a configured build directory.
include(GNUInstallDirs)

# The manual page and the changelog go in compressed as Debian has them (the
# most compression, no name or time in the header, so that the same text
# gives the same bytes). They are compressed when the tree is configured, and
# again whenever they change, so that installing needs nothing built but the
# program.
find_program(VORNIK_GZIP gzip REQUIRED)
foreach(document IN ITEMS vornik.1 changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/${document})
  execute_process(COMMAND ${VORNIK_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/${document}
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/${document}.gz
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/vornik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The installed program keeps no section that a run does not need: the
# compilers' notes of who built it go (the strip of a package leaves them).
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vornik>\"
    COMMAND_ERROR_IS_FATAL ANY)")
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vornik")
set(CPACK_PACKAGE_VENDOR "Vornik Log")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Vornik Log maintainers <vornik@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "log the time spent on an activity")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vornik Log is a small time logger. Run it with /i when an activity
begins and with /o when it ends: the /o run works out the minutes
elapsed and appends one entry to the log file vornik.log in the
current directory.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "vornik")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vornik Log maintainers <vornik@example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# The architecture is the one dpkg builds for on this machine.
find_program(VORNIK_DPKG dpkg)
if(VORNIK_DPKG)
  execute_process(COMMAND ${VORNIK_DPKG} --print-architecture
    OUTPUT_VARIABLE vornik_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE vornik_deb_arch_rc ERROR_QUIET)
  if(vornik_deb_arch_rc EQUAL 0 AND vornik_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${vornik_deb_arch}")
  endif()
endif()

# The dependencies: found from the binary by dpkg-shlibdeps where dpkg-dev is
# installed; the C library is all the program links shared, so it is the
# dependency otherwise.
find_program(VORNIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORNIK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
