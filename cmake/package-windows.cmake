# The Windows package (cpack in a cross build): a zip of the programs, static
# executables that need no library beside them, with the documents a Windows
# user can read (cmake/windows-docs.cmake): the README for Windows users in
# English and Japanese (data/windows), the licence, the changelog and the
# manual pages, English and Japanese, as HTML. The project's README.md is the
# developers' document and stays with the sources.
find_program(TESSARET_MANDOC mandoc)
if(NOT TESSARET_MANDOC)
  message(FATAL_ERROR "mandoc is needed to render the manual pages of the Windows zip "
                      "(Debian: apt-get install mandoc)")
endif()
set(win_docs ${PROJECT_BINARY_DIR}/windows-docs)
set(win_pages "")
foreach(prog IN LISTS TESSARET_BUILT)
  list(APPEND win_pages ${prog}.1)
endforeach()
list(APPEND win_pages tessaret.7)
set(win_texts README.txt README-ja.txt LICENSE.txt CHANGELOG.txt)
set(win_outputs ${win_docs}/index.html)
foreach(text IN LISTS win_texts)
  list(APPEND win_outputs ${win_docs}/${text})
endforeach()
set(win_sources ${PROJECT_SOURCE_DIR}/data/windows/README.txt
                ${PROJECT_SOURCE_DIR}/data/windows/README-ja.txt ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
foreach(page IN LISTS win_pages)
  list(APPEND win_outputs ${win_docs}/doc/${page}.html ${win_docs}/doc/ja/${page}.html)
  list(APPEND win_sources ${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_SOURCE_DIR}/man/ja/${page})
endforeach()
add_custom_command(
  OUTPUT ${win_outputs}
  COMMAND ${CMAKE_COMMAND} -DMANDOC=${TESSARET_MANDOC} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUT_DIR=${win_docs} "-DPAGES=${win_pages}" -DVERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows-docs.cmake
  DEPENDS ${win_sources} ${PROJECT_SOURCE_DIR}/cmake/windows-docs.cmake
  VERBATIM)
add_custom_target(windows_docs ALL DEPENDS ${win_outputs})

install(TARGETS ${TESSARET_BUILT} RUNTIME DESTINATION . COMPONENT programs)
foreach(text IN LISTS win_texts)
  install(FILES ${win_docs}/${text} DESTINATION . COMPONENT programs)
endforeach()
install(FILES ${win_docs}/index.html DESTINATION . COMPONENT programs)
install(DIRECTORY ${win_docs}/doc/ DESTINATION doc COMPONENT programs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tessaret)
set(CPACK_PACKAGE_VENDOR tessaret)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Small, exact command-line tools for plain text files")
set(CPACK_PACKAGE_FILE_NAME tessaret-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
