# Run by make install and cpack before the documents are installed: the
# manual page with the installed place of the license filled in, and the
# changelog, each compressed as Debian wants them (gzip -9n: no name, no time,
# so the same sources give the same bytes).
#   DISKHOP_SOURCE_DIR, DISKHOP_INSTALL_DOCS (where they are made) and
#   DISKHOP_COPYRIGHT_FILE (the license's full installed path) are set.
file(MAKE_DIRECTORY "${DISKHOP_INSTALL_DOCS}")
configure_file("${DISKHOP_SOURCE_DIR}/doc/diskhop.1" "${DISKHOP_INSTALL_DOCS}/diskhop.1" @ONLY)
configure_file("${DISKHOP_SOURCE_DIR}/doc/changelog" "${DISKHOP_INSTALL_DOCS}/changelog" COPYONLY)
foreach(document diskhop.1 changelog)
  execute_process(COMMAND gzip -9nf "${DISKHOP_INSTALL_DOCS}/${document}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${DISKHOP_INSTALL_DOCS}/${document}")
  endif()
endforeach()
