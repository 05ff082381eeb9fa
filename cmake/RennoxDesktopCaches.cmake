# The caches that desktops read instead of the folders themselves: GLib's
# file managers find the programs for a file type in
# share/applications/mimeinfo.cache, and GTK finds icons through
# share/icons/hicolor/icon-theme.cache. Debian's packages of the two tools
# renew them whenever a package puts files there; `cmake --install` and the
# uninstall renew them for the prefix they change, where the tools are
# installed.
set(RENNOX_DESKTOP_CACHES share/applications/mimeinfo.cache share/icons/hicolor/icon-theme.cache)

# rennox_renew_desktop_caches(<prefix> <variable> [ONLY_EXISTING]): renews
# the caches of the folders under the prefix that exist, or with
# ONLY_EXISTING only the caches that exist, and sets the variable to those
# of the caches that were not there before.
function(rennox_renew_desktop_caches prefix variable)
  cmake_parse_arguments(ARG "ONLY_EXISTING" "" "" ${ARGN})
  set(made)
  foreach(cache IN LISTS RENNOX_DESKTOP_CACHES)
    get_filename_component(folder "${prefix}/${cache}" DIRECTORY)
    if(NOT IS_DIRECTORY "${folder}" OR (ARG_ONLY_EXISTING AND NOT EXISTS "${prefix}/${cache}"))
      continue()
    endif()
    if(cache MATCHES "mimeinfo")
      find_program(update_desktop_database update-desktop-database NO_CACHE)
      if(NOT update_desktop_database)
        continue()
      endif()
      set(command "${update_desktop_database}" -q "${folder}")
    else()
      find_program(update_icon_cache gtk-update-icon-cache NO_CACHE)
      if(NOT update_icon_cache)
        continue()
      endif()
      # No index.theme: a prefix of its own installs no theme, only icons
      # into the theme every desktop falls back on.
      set(command "${update_icon_cache}" -q -t -f "${folder}")
    endif()
    set(existed FALSE)
    if(EXISTS "${prefix}/${cache}")
      set(existed TRUE)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE failed ERROR_VARIABLE why)
    if(failed)
      message(WARNING "Could not renew ${prefix}/${cache}: ${why}")
    elseif(NOT existed AND EXISTS "${prefix}/${cache}")
      list(APPEND made "${cache}")
    endif()
  endforeach()
  set(${variable} "${made}" PARENT_SCOPE)
endfunction()

# Run by `cmake --install` after the desktop entry and the icons are in place.
# A staged install (DESTDIR, as CPack and packagers install) renews nothing:
# the package's own triggers do that where it lands. The caches this install
# made go into the prefix's record, for the uninstall to take away.
function(rennox_install_desktop_caches)
  if(DEFINED ENV{RENNOX_SCRATCH_INSTALL} OR NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
  endif()
  rennox_renew_desktop_caches("${CMAKE_INSTALL_PREFIX}" made)
  if(made)
    include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RennoxInstalledFiles.cmake)
    list(JOIN made "\n" text)
    file(APPEND "${CMAKE_INSTALL_PREFIX}/${RENNOX_INSTALL_RECORD}" "${text}\n")
  endif()
endfunction()
