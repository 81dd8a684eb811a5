# The record of one make install, kept with what it installed so that make
# uninstall needs nothing of the build folder:
#   PREFIX/share/doc/diskhop/installed-files
# Its first line is "prefix=PREFIX", then one installed path a line, as seen
# from PREFIX's own machine (DESTDIR not included, so a staged tree copied
# into place can still be uninstalled).
#   cmake -DPREFIX=... -DDESTDIR=... -DMANIFEST=build/install_manifest.txt -P cmake/InstallRecord.cmake
#   cmake -DPREFIX=... -DDESTDIR=... -P cmake/InstallRecord.cmake   (sets RECORD and RECORDED_PREFIX only)
# PREFIX without a trailing slash ("" for the root), so that paths join.
cmake_path(SET prefix NORMALIZE "${PREFIX}/")
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
set(RECORD_PATH "${prefix}/share/doc/diskhop/installed-files")
set(RECORD "${DESTDIR}${RECORD_PATH}")
if(DEFINED MANIFEST)
  file(STRINGS "${MANIFEST}" installed)
  list(JOIN installed "\n" lines)
  file(WRITE "${RECORD}" "prefix=${prefix}\n${lines}\n")
  message(STATUS "Recorded: ${RECORD}")
endif()
