# make uninstall: removes what make install put under the same PREFIX and
# DESTDIR, as its record lists it (see InstallRecord.cmake), then the
# package's own directories once they are empty, then the record. Without a
# record there, or with one made for another PREFIX, it removes nothing and
# says why.
#   cmake -DPREFIX=... -DDESTDIR=... -P cmake/Uninstall.cmake
include("${CMAKE_CURRENT_LIST_DIR}/InstallRecord.cmake")
# The reason on one line of its own (FATAL_ERROR would wrap it), then the
# stop; the Makefile shows only the reason.
macro(refuse)
  string(CONCAT reason ${ARGN})
  message(NOTICE "make uninstall: ${reason}")
  message(FATAL_ERROR "nothing removed")
endmacro()
set(where "PREFIX=${prefix}")
if(prefix STREQUAL "")
  set(where "PREFIX=/")
endif()
if(NOT DESTDIR STREQUAL "")
  string(APPEND where " DESTDIR=${DESTDIR}")
endif()
if(NOT EXISTS "${RECORD}")
  if(EXISTS "${DESTDIR}${prefix}/bin/diskhop")
    refuse("nothing to uninstall: ${DESTDIR}${prefix}/bin/diskhop was not put there by make install "
            "with ${where} (no ${RECORD})")
  endif()
  refuse("nothing to uninstall: DiskHop is not installed with ${where} (there is no record ${RECORD})")
endif()
file(STRINGS "${RECORD}" installed)
list(POP_FRONT installed first)
if(NOT first STREQUAL "prefix=${prefix}")
  string(REPLACE "prefix=" "PREFIX=" recorded "${first}")
  refuse("not uninstalled: ${RECORD} records an install with ${recorded}, not ${where}; "
            "give make uninstall the values make install was given")
endif()
# Only files of this package under PREFIX: a record edited by hand removes nothing else.
foreach(path IN LISTS installed)
  string(FIND "${path}" "${prefix}/" at)
  if(NOT at EQUAL 0 OR path MATCHES "(^|/)\\.\\.(/|$)" OR NOT path MATCHES "diskhop")
    refuse("not uninstalled: ${RECORD} lists ${path}, which is not a DiskHop file under ${prefix}")
  endif()
endforeach()
foreach(path IN LISTS installed)
  set(file "${DESTDIR}${path}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
file(REMOVE "${RECORD}")
set(docDir "${DESTDIR}${prefix}/share/doc/diskhop")
file(GLOB left "${docDir}/*")
if(IS_DIRECTORY "${docDir}" AND NOT left)
  file(REMOVE_RECURSE "${docDir}")
endif()
