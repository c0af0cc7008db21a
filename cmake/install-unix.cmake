# What an install on a Unix system puts beside the programs: the manual
# pages compressed (gzip -9n), and under share/doc/tessaret the copyright in
# Debian's machine-readable form and the changelog in Debian's form, made
# from LICENSE and CHANGELOG.md. A stripped install (cpack, or
# `cmake --install --strip`) also drops the sections a program never reads.
find_program(TESSARET_GZIP gzip REQUIRED)
set(doc_gen ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc_gen})

# ---- the copyright file, from LICENSE ----
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(holder "")
set(license_text "")
set(in_text FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holder "${CMAKE_MATCH_1}")
    set(in_text TRUE)
  elseif(in_text)
    if(line STREQUAL "")
      string(APPEND license_text "\n .")
    else()
      string(APPEND license_text "\n ${line}")
    endif()
  endif()
endforeach()
if(holder STREQUAL "")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
string(REGEX REPLACE "^\n \\.\n" "" license_text "${license_text}")
file(CONFIGURE OUTPUT ${doc_gen}/copyright CONTENT
[[Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @holder@
License: Expat
@license_text@
]] @ONLY)

# ---- the changelog, from CHANGELOG.md ----
# Every "## [VERSION] - YYYY-MM-DD" section becomes an entry, each "- " item
# (with its indented continuation lines) a "*" item; headings go.
set(TESSARET_MAINTAINER "tessaret developers <tessaret@invalid>")

# tessaret_rfc2822(YYYY MM DD OUT): the date at midnight UTC, as a Debian
# changelog writes it.
function(tessaret_rfc2822 y m d out)
  math(EXPR m "${m}")  # no leading zero
  math(EXPR d "${d}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR wd "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${offset} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${wd} day)
  list(GET months ${i} month)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${out} "${day}, ${d} ${month} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_lines)
set(debian_changelog "")
set(entry "")
set(trailer "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ")
    if(NOT entry STREQUAL "")
      string(APPEND debian_changelog "${entry}\n\n${trailer}\n\n")
    endif()
    set(entry "")
    if(line MATCHES "^## \\[([0-9][^]]*)\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      set(entry "${PROJECT_NAME} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
      tessaret_rfc2822(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
      set(trailer " -- ${TESSARET_MAINTAINER}  ${date}")
    endif()
  elseif(entry STREQUAL "")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND entry "\n  * ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND entry "\n    ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT entry STREQUAL "")
  string(APPEND debian_changelog "${entry}\n\n${trailer}\n")
endif()
if(NOT debian_changelog MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "CHANGELOG.md: the latest release is not ${PROJECT_VERSION}")
endif()
file(CONFIGURE OUTPUT ${doc_gen}/changelog CONTENT "@debian_changelog@" @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                            ${PROJECT_SOURCE_DIR}/LICENSE
                                                            ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# ---- compressed at build time ----
set(gzipped "")
foreach(prog IN LISTS TESSARET_BUILT)
  list(APPEND gz_sources ${PROJECT_SOURCE_DIR}/man/${prog}.1)
endforeach()
list(APPEND gz_sources ${PROJECT_SOURCE_DIR}/man/tessaret.7 ${doc_gen}/changelog)
foreach(source IN LISTS gz_sources)
  get_filename_component(name ${source} NAME)
  add_custom_command(
    OUTPUT ${doc_gen}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP=${TESSARET_GZIP} -DIN=${source} -DOUT=${doc_gen}/${name}.gz
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    VERBATIM)
  list(APPEND gzipped ${doc_gen}/${name}.gz)
endforeach()
add_custom_target(docs ALL DEPENDS ${gzipped})

# ---- installed ----
install(TARGETS ${TESSARET_BUILT} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "set(tessaret_programs \"${TESSARET_BUILT}\")
set(tessaret_strip \"${CMAKE_STRIP}\")
set(tessaret_bindir \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
if(CMAKE_INSTALL_DO_STRIP)
  foreach(prog IN LISTS tessaret_programs)
    execute_process(
      COMMAND "${tessaret_strip}" --remove-section=.comment --remove-section=.note
              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${tessaret_bindir}/${prog}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip ${prog} failed (${status})")
    endif()
  endforeach()
endif()
]])
foreach(prog IN LISTS TESSARET_BUILT)
  install(FILES ${doc_gen}/${prog}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${doc_gen}/tessaret.7.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${doc_gen}/copyright ${doc_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME})
