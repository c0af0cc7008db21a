# A Debian package of what `cmake --install` puts under the prefix.
#
# The maintainer address tessaret@invalid is a placeholder until the project
# has a real one: lintian's reports of it, in the Maintainer field and in the
# changelog's trailer lines (bogus-mail-host, bogus-mail-host-in-debian-
# changelog), are overridden in cmake/lintian-overrides, with the reason.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaret)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tessaret developers")
set(CPACK_PACKAGE_CONTACT "${TESSARET_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, exact tools for the plain text files of one directory")
set(CPACK_PACKAGE_DESCRIPTION
    "Eleven small command-line programs for the text files of the current
directory: mendword repairs keywords that a line end has cut in two, cleave
splits a file at a keyword and rejoin joins the pieces again, tocjoin and
tocpull put a contents block on and off, unpage removes page marks, gather
collects every text file into one, reviver restores a backup and datenote
makes the day's dated file. helmja and helmen write the batch files and the
order form of a Windows front end.
Text is handled the DOS way: lines end in CR LF, a Ctrl-Z ends a file, and
names are matched without regard to case. Every program that changes a
file keeps its previous content as a backup.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSARET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
