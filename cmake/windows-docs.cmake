# The documents of the Windows zip, for a reader with Notepad and a browser:
# README.txt, LICENSE.txt and CHANGELOG.txt with CR LF line ends, every
# manual page as HTML (mandoc -Thtml) in doc/, and index.html linking them.
#
#   cmake -DMANDOC=mandoc -DSOURCE_DIR=... -DOUT_DIR=... -DPAGES="a.1;b.7"
#         -DVERSION=1.0.0 -P windows-docs.cmake
foreach(var MANDOC SOURCE_DIR OUT_DIR PAGES VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows-docs.cmake: ${var} not set")
  endif()
endforeach()

function(html_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(pair README.md:README.txt LICENSE:LICENSE.txt CHANGELOG.md:CHANGELOG.txt)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${SOURCE_DIR}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUT_DIR}/${to} "${text}")
endforeach()

file(MAKE_DIRECTORY ${OUT_DIR}/doc)
set(items "")
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME)
  execute_process(COMMAND ${MANDOC} -Thtml -Oman=%N.%S.html ${SOURCE_DIR}/man/${page}
                  OUTPUT_FILE ${OUT_DIR}/doc/${name}.html RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc -Thtml ${page} failed (${status})")
  endif()
  file(STRINGS ${SOURCE_DIR}/man/${page} nd REGEX "^\\.Nd ")
  string(REGEX REPLACE "^\\.Nd " "" nd "${nd}")
  html_escape("${nd}" nd)
  string(REGEX REPLACE "^(.*)\\.([0-9])$" "\\1(\\2)" title "${name}")
  string(APPEND items "  <li><a href=\"doc/${name}.html\">${title}</a>: ${nd}</li>\r\n")
endforeach()

file(WRITE ${OUT_DIR}/index.html
"<!DOCTYPE html>\r
<html lang=\"en\">\r
<head>\r
  <meta charset=\"utf-8\"/>\r
  <title>tessaret ${VERSION}</title>\r
</head>\r
<body>\r
<h1>tessaret ${VERSION}</h1>\r
<p>Small, exact command-line tools for the plain text files of one directory.\r
Put this directory on the <code>PATH</code>: the launchers and the order form\r
call the programs by name. The manual pages:</p>\r
<ul>\r
${items}</ul>\r
<p>See also README.txt, LICENSE.txt and CHANGELOG.txt beside this page.</p>\r
</body>\r
</html>\r
")
