# Run by `cmake --install` before anything is installed (RENNOX_BUILD_DIR is
# set by the install rule): adds to the prefix's record the folders this
# install is about to make. An earlier install's entries stay, as those
# folders exist now only because of it. A staged install (DESTDIR, as CPack
# makes the package) is no install on this machine and writes no record.
if(DEFINED ENV{RENNOX_SCRATCH_INSTALL} OR NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/RennoxInstalledFiles.cmake)
rennox_installed_files("${RENNOX_BUILD_DIR}" files)
rennox_folders_of("${files}" folders)

set(record "${CMAKE_INSTALL_PREFIX}/${RENNOX_INSTALL_RECORD}")
set(made)
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
endif()
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${folder}")
    list(APPEND made "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${record}" "${text}\n")
