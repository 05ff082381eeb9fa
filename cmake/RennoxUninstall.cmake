# Undoes `cmake --install build`:
#
#   sudo cmake --build build --target uninstall      # from the configured prefix
#   cmake -DRENNOX_BUILD_DIR=build -DRENNOX_PREFIX=/opt/rennox -P cmake/RennoxUninstall.cmake
#
# The files are learnt by installing once more into a scratch folder: what
# lands there is what the same rules put under the prefix, however often
# anything has been installed since (the manifest CMake writes holds only the
# last install's files, and the tests install too). The folders go that the
# installs into this prefix made, as each of them noted, once they are empty,
# and so do the desktops' caches they made (the others are renewed);
# the prefix never, nor the shared folders below, which other programs
# install into and desktops watch: a desktop stops seeing new entries in a
# folder once the folder it watched has gone.
include(${CMAKE_CURRENT_LIST_DIR}/RennoxInstalledFiles.cmake)

if(NOT CMAKE_SCRIPT_MODE_FILE)
  # Before any other install rule: it notes which folders do not exist yet.
  install(CODE "set(RENNOX_BUILD_DIR \"${CMAKE_BINARY_DIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/RennoxInstallRecord.cmake\")")
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRENNOX_BUILD_DIR=${CMAKE_BINARY_DIR} -DRENNOX_PREFIX=${CMAKE_INSTALL_PREFIX}
            -P ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Removing what cmake --install put under ${CMAKE_INSTALL_PREFIX}"
    VERBATIM)
  return()
endif()

cmake_policy(VERSION 3.25)
set(shared_folders bin share share/applications share/metainfo share/icons share/icons/hicolor share/man
                   share/man/man1 share/doc share/dbus-1 share/dbus-1/services)

if(NOT RENNOX_BUILD_DIR OR NOT RENNOX_PREFIX)
  message(FATAL_ERROR "usage: cmake -DRENNOX_BUILD_DIR=<build> -DRENNOX_PREFIX=<prefix> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
get_filename_component(prefix "${RENNOX_PREFIX}" ABSOLUTE)
get_filename_component(build "${RENNOX_BUILD_DIR}" ABSOLUTE)

rennox_installed_files("${build}" files)
set(record "${prefix}/${RENNOX_INSTALL_RECORD}")
set(made)
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
else()
  message(STATUS "No record of the folders an install made here: only files are removed.")
endif()

foreach(name IN LISTS files RENNOX_INSTALL_RECORD)
  set(path "${prefix}/${name}")
  if(IS_SYMLINK "${path}" OR (EXISTS "${path}" AND NOT IS_DIRECTORY "${path}"))
    file(REMOVE "${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      message(FATAL_ERROR "Cannot remove ${path}; as root: sudo cmake --build ${build} --target uninstall")
    endif()
    message(STATUS "Removed: ${path}")
  endif()
endforeach()

# The desktops' caches that installs here made go; the others are renewed
# once the folders have gone, so that they no longer name what went.
include(${CMAKE_CURRENT_LIST_DIR}/RennoxDesktopCaches.cmake)
foreach(cache IN LISTS RENNOX_DESKTOP_CACHES)
  if(cache IN_LIST made AND EXISTS "${prefix}/${cache}")
    file(REMOVE "${prefix}/${cache}")
    message(STATUS "Removed: ${prefix}/${cache}")
  endif()
endforeach()

rennox_folders_of("${files};${RENNOX_INSTALL_RECORD}" folders)
foreach(folder IN LISTS folders)
  if(NOT folder IN_LIST made OR folder IN_LIST shared_folders OR NOT IS_DIRECTORY "${prefix}/${folder}")
    continue()
  endif()
  # rmdir takes only an empty folder.
  execute_process(COMMAND rmdir "${prefix}/${folder}" RESULT_VARIABLE kept ERROR_QUIET)
  if(NOT kept)
    message(STATUS "Removed: ${prefix}/${folder}/")
  endif()
endforeach()
rennox_renew_desktop_caches("${prefix}" made_now ONLY_EXISTING)
