# The Debian package of the garden host (tools/dev package): /usr/bin/garden (the pages are inside
# it), the systemd unit, /etc/garden/garden.conf, the manual page, the documentation and the
# maintainer scripts. CPack's DEB generator builds it from the release tree's install rules, so the
# package is the same build the tests ran on, not a second build through another system.
include(GNUInstallDirs)

install(TARGETS garden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/systemd/garden.service DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/garden.conf DESTINATION /etc/garden)

# The manual page and the Debian changelog, compressed as Debian wants them (gzip -9n: no time stamp).
set(GARDEN_DOC_STAGE ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
foreach(doc garden.1 changelog)
  add_custom_command(
    OUTPUT ${GARDEN_DOC_STAGE}/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GARDEN_DOC_STAGE}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/${doc} > ${GARDEN_DOC_STAGE}/${doc}.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/${doc}
    VERBATIM)
endforeach()
add_custom_target(garden_package_docs ALL DEPENDS ${GARDEN_DOC_STAGE}/garden.1.gz ${GARDEN_DOC_STAGE}/changelog.gz)
install(FILES ${GARDEN_DOC_STAGE}/garden.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${GARDEN_DOC_STAGE}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/garden)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/copyright ${CMAKE_CURRENT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/garden)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME garden)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Flower garden developers <garden-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flower garden of a browser role-playing game, as a web service")
set(CPACK_PACKAGE_DESCRIPTION
    "A player owns a plot of 25 beds: reclaims it, sows seeds, answers the care\n\
that growing flowers ask for, and harvests them. This package holds the garden\n\
host (garden serve) with accounts and sessions kept in its database, a hardened\n\
systemd service, and the operator's command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/postrm ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/conffiles)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/build/package)
include(CPack)
