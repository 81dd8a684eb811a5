# Run by make install and cpack: installs the manual page with the installed
# places of the license and of the behaviour page filled in, the changelog
# and the behaviour page (doc/behaviour.md), each compressed as
# Debian wants them (gzip -9n: no name, no time, so the same sources give
# the same bytes). They are made in a fresh temporary directory, so that an
# install by root leaves nothing in build/ that the user cannot replace.
#   DISKHOP_SOURCE_DIR, and DISKHOP_MAN_DIR and DISKHOP_DOC_DIR (relative to
#   the install prefix) are set.
string(RANDOM LENGTH 12 suffix)
set(made "/tmp/diskhop-docs-${suffix}")
if(DEFINED ENV{TMPDIR})
  set(made "$ENV{TMPDIR}/diskhop-docs-${suffix}")
endif()
file(MAKE_DIRECTORY "${made}")
set(DISKHOP_COPYRIGHT_FILE "${CMAKE_INSTALL_PREFIX}/${DISKHOP_DOC_DIR}/copyright")
set(DISKHOP_BEHAVIOUR_FILE "${CMAKE_INSTALL_PREFIX}/${DISKHOP_DOC_DIR}/behaviour.md.gz")
configure_file("${DISKHOP_SOURCE_DIR}/doc/diskhop.1" "${made}/diskhop.1" @ONLY)
configure_file("${DISKHOP_SOURCE_DIR}/doc/changelog" "${made}/changelog" COPYONLY)
configure_file("${DISKHOP_SOURCE_DIR}/doc/behaviour.md" "${made}/behaviour.md" COPYONLY)
foreach(document diskhop.1 changelog behaviour.md)
  execute_process(COMMAND gzip -9n "${made}/${document}" RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE_RECURSE "${made}")
    message(FATAL_ERROR "gzip could not compress ${made}/${document}")
  endif()
endforeach()
# file(INSTALL) puts DESTDIR in front and lists the files in the install manifest.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DISKHOP_MAN_DIR}" TYPE FILE FILES "${made}/diskhop.1.gz")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DISKHOP_DOC_DIR}" TYPE FILE
     FILES "${made}/changelog.gz" "${made}/behaviour.md.gz")
file(REMOVE_RECURSE "${made}")
