# rennox_installed_files(<build folder> <variable>): the files, relative to
# the prefix, that `cmake --install <build folder>` puts under any prefix,
# learnt by installing into a scratch folder. The manifest of the last real
# install is left as it was: the user may be keeping it.
function(rennox_installed_files build variable)
  set(manifest "${build}/install_manifest.txt")
  set(had_manifest FALSE)
  if(EXISTS "${manifest}")
    set(had_manifest TRUE)
    file(READ "${manifest}" manifest_text)
  endif()
  string(RANDOM LENGTH 12 tag)
  set(scratch "${build}/scratch-install-${tag}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env RENNOX_SCRATCH_INSTALL=1
                          ${CMAKE_COMMAND} --install "${build}" --prefix "${scratch}"
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE why)
  if(had_manifest)
    file(WRITE "${manifest}" "${manifest_text}")
  else()
    file(REMOVE "${manifest}")
  endif()
  if(failed)
    file(REMOVE_RECURSE "${scratch}")
    message(FATAL_ERROR "Cannot tell what the install puts where, as installing into a scratch folder failed; "
                        "build first (cmake --build build).\n${why}")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${scratch}" "${scratch}/*")
  file(REMOVE_RECURSE "${scratch}")
  set(${variable} "${files}" PARENT_SCOPE)
endfunction()

# rennox_folders_of(<files> <variable>): every folder above those files, each
# listed after the folders inside it.
function(rennox_folders_of files variable)
  set(folders)
  foreach(name IN LISTS files)
    get_filename_component(folder "${name}" DIRECTORY)
    while(folder)
      list(APPEND folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  # A folder sorts before the folders inside it.
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  list(REVERSE folders)
  set(${variable} "${folders}" PARENT_SCOPE)
endfunction()

# Where each install notes the folders it is about to make and the desktops'
# caches it made, so that the uninstall takes away those and no others.
set(RENNOX_INSTALL_RECORD share/doc/rennox/made-by-install)
