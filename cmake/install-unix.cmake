# What an install on a Unix system puts beside the programs: the manual
# pages compressed (gzip -9n), the Japanese ones (UTF-8) under
# share/man/ja, where man finds them for a Japanese locale, and under share/doc/tessaret the copyright in
# Debian's machine-readable form and the changelog in Debian's form, made
# from LICENSE and CHANGELOG.md. A stripped install (cpack, or
# `cmake --install --strip`) also drops the sections a program never reads.
find_program(TESSARET_GZIP gzip REQUIRED)
set(doc_gen ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc_gen})

# ---- the copyright and the changelog, made by gen (tools/gen.cpp) ----
# The copyright holds LICENSE's text; every "## [VERSION] - YYYY-MM-DD"
# section of CHANGELOG.md becomes an entry of the changelog, whose latest
# must be the project's version.
set(TESSARET_MAINTAINER "tessaret developers <tessaret@invalid>")
add_custom_command(
  OUTPUT ${doc_gen}/copyright
  COMMAND gen copyright ${PROJECT_NAME} ${PROJECT_SOURCE_DIR}/LICENSE ${doc_gen}/copyright
  DEPENDS gen ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_command(
  OUTPUT ${doc_gen}/changelog
  COMMAND gen changelog ${PROJECT_NAME} ${PROJECT_VERSION} "${TESSARET_MAINTAINER}"
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc_gen}/changelog
  DEPENDS gen ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  VERBATIM)

# ---- compressed at build time ----
set(gzipped "")
set(gz_sources "")
foreach(prog IN LISTS TESSARET_BUILT)
  list(APPEND gz_sources ${PROJECT_SOURCE_DIR}/man/${prog}.1)
endforeach()
list(APPEND gz_sources ${PROJECT_SOURCE_DIR}/man/tessaret.7 ${doc_gen}/changelog)
foreach(prog IN LISTS TESSARET_BUILT)
  list(APPEND gz_sources ${PROJECT_SOURCE_DIR}/man/ja/${prog}.1)
endforeach()
list(APPEND gz_sources ${PROJECT_SOURCE_DIR}/man/ja/tessaret.7)
file(MAKE_DIRECTORY ${doc_gen}/ja)
foreach(source IN LISTS gz_sources)
  get_filename_component(name ${source} NAME)
  if(source MATCHES "/man/ja/")
    set(name ja/${name})
  endif()
  add_custom_command(
    OUTPUT ${doc_gen}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP=${TESSARET_GZIP} -DIN=${source} -DOUT=${doc_gen}/${name}.gz
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    VERBATIM)
  list(APPEND gzipped ${doc_gen}/${name}.gz)
endforeach()
add_custom_target(docs ALL DEPENDS ${gzipped} ${doc_gen}/copyright)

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
  install(FILES ${doc_gen}/ja/${prog}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
endforeach()
install(FILES ${doc_gen}/tessaret.7.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${doc_gen}/ja/tessaret.7.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man7)
install(FILES ${doc_gen}/copyright ${doc_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME})
