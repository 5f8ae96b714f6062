# Writes a manual page as plain text, with the CR LF line ends that Windows
# programs read text with and no overstriking for bold or underline:
#   cmake -DGROFF=groff -DPAGE=doc/vornik.1 -DTEXT=vornik.txt -P manual_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${PAGE}
  OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not lay out ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
