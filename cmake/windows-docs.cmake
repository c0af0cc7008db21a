# The documents of the Windows zip, for a reader with Notepad and a browser:
# README.txt (English, ASCII) and README-ja.txt (Japanese, UTF-8 with a byte
# order mark, which Notepad reads right whatever the system's code page),
# both from data/windows, LICENSE.txt and CHANGELOG.txt, all with CR LF line
# ends; every manual page as HTML (mandoc -Thtml), the English ones in doc/
# and the Japanese ones in doc/ja/, and index.html linking them. A reference
# to a page of the suite links that page beside it; one to any other page
# (chgrp(1), flock(2)) links its page on manpages.debian.org.
#
#   cmake -DMANDOC=mandoc -DSOURCE_DIR=... -DOUT_DIR=... -DPAGES="a.1;b.7"
#         -DVERSION=1.0.0 -P windows-docs.cmake
cmake_minimum_required(VERSION 3.18) # @VERSION@ is text, not a variable (CMP0053)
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

# text_file(FROM TO [PREFIX]): FROM with CR LF line ends, the version filled
# in, and PREFIX ahead of it.
function(text_file from to)
  file(READ ${from} text)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUT_DIR}/${to} "${ARGN}${text}")
endfunction()

text_file(${SOURCE_DIR}/data/windows/README.txt README.txt)
string(ASCII 239 187 191 bom)
text_file(${SOURCE_DIR}/data/windows/README-ja.txt README-ja.txt "${bom}")
text_file(${SOURCE_DIR}/LICENSE LICENSE.txt)
text_file(${SOURCE_DIR}/CHANGELOG.md CHANGELOG.txt)

# pages(DIR OUT ITEMS): the pages of man/DIR as HTML in doc/OUT; their list
# items for index.html in ITEMS. mandoc links a reference to NAME(S) as
# NAME.S.html where man/DIR holds NAME.S (it runs there), else as the
# external page.
function(pages dir out items_var)
  file(MAKE_DIRECTORY ${OUT_DIR}/doc/${out})
  set(items "")
  foreach(page IN LISTS PAGES)
    get_filename_component(name ${page} NAME)
    execute_process(
      COMMAND ${MANDOC} -Thtml "-Oman=%N.%S.html;https://manpages.debian.org/%N.%S" ${name}
      WORKING_DIRECTORY ${SOURCE_DIR}/man/${dir}
      OUTPUT_FILE ${OUT_DIR}/doc/${out}/${name}.html RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "mandoc -Thtml man/${dir}/${name} failed (${status})")
    endif()
    file(STRINGS ${SOURCE_DIR}/man/${dir}/${name} nd REGEX "^\\.Nd " ENCODING UTF-8)
    string(REGEX REPLACE "^\\.Nd " "" nd "${nd}")
    html_escape("${nd}" nd)
    string(REGEX REPLACE "^(.*)\\.([0-9])$" "\\1(\\2)" title "${name}")
    string(APPEND items "  <li><a href=\"doc/${out}${name}.html\">${title}</a>: ${nd}</li>\r\n")
  endforeach()
  set(${items_var} "${items}" PARENT_SCOPE)
endfunction()

pages("." "" items)
pages(ja ja/ items_ja)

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
call the programs by name (README.txt says how). The manual pages:</p>\r
<ul>\r
${items}</ul>\r
<h2 lang=\"ja\">日本語のマニュアルページ</h2>\r
<ul lang=\"ja\">\r
${items_ja}</ul>\r
<p>See also README.txt (<span lang=\"ja\">日本語は README-ja.txt</span>),\r
LICENSE.txt and CHANGELOG.txt beside this page.</p>\r
</body>\r
</html>\r
")
