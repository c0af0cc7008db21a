# The Windows package (cpack in a cross build): a zip of the programs, static
# executables that need no library beside them, with the README.
install(TARGETS ${TESSARET_BUILT} RUNTIME DESTINATION . COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT programs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tessaret)
set(CPACK_PACKAGE_VENDOR tessaret)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Small, exact command-line tools for plain text files")
set(CPACK_PACKAGE_FILE_NAME tessaret-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
