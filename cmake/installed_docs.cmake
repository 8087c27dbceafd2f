# The manual pages and the documents that make install puts beside the
# programs. The pages are installed compressed (gzip -9n: no name or time
# stamp in the header), as Debian policy asks. The README, the copyright
# and the changelog go to the documentation directory unless
# QEL_INSTALL_DOCS is off, as the Debian package build sets it: there
# debhelper installs them itself.
option(QEL_INSTALL_DOCS "Install the README, the copyright and the changelog" ON)
find_program(GZIP gzip REQUIRED)
set(compressed_docs "")
set(compressed_sources man/qelstart.1 man/doscmd.1)
if(QEL_INSTALL_DOCS)
  list(APPEND compressed_sources debian/changelog)
endif()
foreach(source ${compressed_sources})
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
if(QEL_INSTALL_DOCS)
  install(FILES README.md debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
