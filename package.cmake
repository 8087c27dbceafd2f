# Installed documentation and the Debian package (make package, CPack).
# The manual pages and the changelog are installed compressed (gzip -9n, no
# name or time stamp in the header), as Debian policy asks; the package is
# built from its own source, so its changelog is changelog.gz.
find_program(GZIP gzip REQUIRED)
set(compressed_docs "")
foreach(source man/qelstart.1 man/doscmd.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND compressed_docs ${output})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

install(FILES ${CMAKE_BINARY_DIR}/doc/qelstart.1.gz ${CMAKE_BINARY_DIR}/doc/doscmd.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qelstart)
set(CPACK_PACKAGE_VENDOR "qelstart developers")
set(CPACK_PACKAGE_CONTACT "qelstart developers <qelstart@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start-up utility that rewrites the document, mail and index catalogues")
# CPack puts the summary above this, as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qelstart is a DOS text-mode start-up utility rebuilt for POSIX terminals.
Each run clears the screen, shows the product banner, rewrites three
catalogue files on the drive (documents, mail and indexes, each a list of
names followed by commas), then shows the date and time and offers to change
them through its companion command interpreter, doscmd.

A shell function for sh, bash, zsh and fish leaves the shell in the
directory the program ended in.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends is worked out from the binaries' libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
