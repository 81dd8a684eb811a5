# Removes every file that make install listed, then the package's own
# documentation directory once it is empty, then the list itself.
#   cmake -DINSTALLED=build/installed_files.txt -P cmake/Uninstall.cmake
# The list holds the full paths, DESTDIR included (make install writes it
# from CMake's install manifest, which a later cpack run overwrites).
if(NOT EXISTS "${INSTALLED}")
  message(FATAL_ERROR "nothing to uninstall: ${INSTALLED} does not exist (run make install first)")
endif()
file(STRINGS "${INSTALLED}" installed)
foreach(path IN LISTS installed)
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(parent "${path}" DIRECTORY)
  get_filename_component(parentName "${parent}" NAME)
  if(parentName STREQUAL "diskhop" AND IS_DIRECTORY "${parent}")
    file(GLOB left "${parent}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${parent}")
    endif()
  endif()
endforeach()
file(REMOVE "${INSTALLED}")
