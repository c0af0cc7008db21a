# Turns a helm text file (UTF-8) into a C++ header holding its lines as
# Shift-JIS bytes, converted by iconv.
#
#   cmake -DICONV=iconv -DSOURCE=ja.txt -DOUTPUT=helm_ja.h -P texts.cmake
#
# Fails, writing nothing, when the source cannot be parsed, when iconv fails,
# when a converted line's length in bytes differs from the length the source
# states for it, or when a file has another number of lines than stated.

foreach(var ICONV SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "texts.cmake: ${var} not set")
  endif()
endforeach()

file(READ "${SOURCE}" content)
# The rows are handled as a CMake list: characters with a meaning in lists
# are refused rather than silently mangled.
foreach(bad ";" "[" "]" "\\" "\r" "\t")
  string(FIND "${content}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: unsupported character at offset ${at}")
  endif()
endforeach()
string(REPLACE "\n" ";" rows "${content}")

set(files "")       # file identifiers, in order
set(lengths "")     # the stated length of every line, in order
set(owners "")      # the file identifier of every line, in order
set(utf8 "")        # the texts, one a line, for iconv
set(current "")
set(row_no 0)
foreach(row IN LISTS rows)
  math(EXPR row_no "${row_no} + 1")
  if(row STREQUAL "" OR row MATCHES "^#")
    continue()
  endif()
  if(row MATCHES "^= ([A-Za-z0-9_.]+) ([0-9]+)$")
    string(REPLACE "." "_" current "${CMAKE_MATCH_1}")
    list(APPEND files ${current})
    set(stated_${current} ${CMAKE_MATCH_2})
    set(count_${current} 0)
    set(names_${current} "${CMAKE_MATCH_1}")
  elseif(row MATCHES "^ *([0-9]+) \\|(.*)\\|$")
    if(current STREQUAL "")
      message(FATAL_ERROR "${SOURCE}:${row_no}: line before the first \"= NAME COUNT\"")
    endif()
    list(APPEND lengths ${CMAKE_MATCH_1})
    list(APPEND owners ${current})
    string(APPEND utf8 "${CMAKE_MATCH_2}\n")
    math(EXPR count_${current} "${count_${current}} + 1")
  else()
    message(FATAL_ERROR "${SOURCE}:${row_no}: cannot parse: ${row}")
  endif()
endforeach()

foreach(f IN LISTS files)
  if(NOT count_${f} EQUAL stated_${f})
    message(FATAL_ERROR
      "${SOURCE}: ${names_${f}} has ${count_${f}} lines, ${stated_${f}} stated")
  endif()
endforeach()

set(tmp_in "${OUTPUT}.utf8")
set(tmp_out "${OUTPUT}.sjis")
file(WRITE "${tmp_in}" "${utf8}")
execute_process(
  COMMAND "${ICONV}" -f UTF-8 -t CP932 "${tmp_in}"
  OUTPUT_FILE "${tmp_out}"
  ERROR_VARIABLE iconv_error
  RESULT_VARIABLE iconv_status)
if(NOT iconv_status EQUAL 0)
  file(REMOVE "${tmp_in}" "${tmp_out}")
  message(FATAL_ERROR "${SOURCE}: iconv failed (${iconv_status}): ${iconv_error}")
endif()
file(READ "${tmp_out}" hex HEX)
file(REMOVE "${tmp_in}" "${tmp_out}")

# Byte by byte: 0x0a never occurs inside a Shift-JIS character, so it ends a
# line; every other byte goes into the line as a \x escape.
string(REGEX REPLACE "(..)" "\\1;" bytes "${hex}")
set(index 0)
set(literal "")
set(size 0)
foreach(f IN LISTS files)
  set(body_${f} "")
  set(count_done_${f} 0)
endforeach()
foreach(byte IN LISTS bytes)
  if(byte STREQUAL "")
    continue()
  endif()
  if(NOT byte STREQUAL "0a")
    string(APPEND literal "\\x${byte}")
    math(EXPR size "${size} + 1")
    continue()
  endif()
  list(GET lengths ${index} stated)
  list(GET owners ${index} owner)
  math(EXPR line_no "${count_done_${owner}} + 1")
  set(count_done_${owner} ${line_no})
  if(NOT size EQUAL stated)
    message(FATAL_ERROR
      "${SOURCE}: ${names_${owner}} line ${line_no} is ${size} bytes in Shift-JIS, ${stated} stated")
  endif()
  string(APPEND body_${owner} "    std::string_view{\"${literal}\", ${size}},\n")
  math(EXPR index "${index} + 1")
  set(literal "")
  set(size 0)
endforeach()
list(LENGTH lengths total)
if(NOT index EQUAL total OR NOT size EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: iconv gave ${index} lines for ${total}")
endif()

get_filename_component(source_name "${SOURCE}" NAME)
get_filename_component(guard "${OUTPUT}" NAME)
string(TOUPPER "TESSARET_${guard}" guard)
string(REGEX REPLACE "[^A-Z0-9]" "_" guard "${guard}")
set(header "// Generated from ${source_name} by texts.cmake: the lines in Shift-JIS.\n")
string(APPEND header "#ifndef ${guard}\n#define ${guard}\n\n#include <string_view>\n\nnamespace helm_text {\n")
foreach(f IN LISTS files)
  string(APPEND header "\n// ${names_${f}}\ninline constexpr std::string_view ${f}[] = {\n${body_${f}}};\n")
endforeach()
string(APPEND header "\n}  // namespace helm_text\n\n#endif\n")
file(WRITE "${OUTPUT}" "${header}")
