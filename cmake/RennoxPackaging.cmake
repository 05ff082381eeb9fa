# The Debian package, made from the install rules by CPack:
#   cmake --build build --target package     ->  build/rennox_<version>_<arch>.deb

# Debian wants the manual page and the changelog compressed, without a time
# stamp, and the licence beside the changelog under /usr/share/doc/<package>.
# The manual page names the version, which is the project's.
configure_file(${PROJECT_SOURCE_DIR}/app/rennox.1.in ${CMAKE_BINARY_DIR}/packaging/sources/rennox.1 @ONLY)
set(RENNOX_COMPRESSED)
foreach(source ${CMAKE_BINARY_DIR}/packaging/sources/rennox.1 ${PROJECT_SOURCE_DIR}/packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/packaging/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9 -n -f ${copy}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND RENNOX_COMPRESSED ${copy}.gz)
endforeach()
add_custom_target(rennox_compressed_documents ALL DEPENDS ${RENNOX_COMPRESSED})
# scripts/start.sh builds the program alone, and `cmake --install` right after
# must find the manual page too.
add_dependencies(rennox rennox_compressed_documents)
install(FILES ${CMAKE_BINARY_DIR}/packaging/rennox.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/rennox)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rennox)
set(CPACK_PACKAGE_VENDOR "The Rennox developers")
set(CPACK_PACKAGE_CONTACT "The Rennox developers <maintainers@rennox.example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found at run time, not linked: the face the forms are drawn with and the
# Japanese texts of Qt's own dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
# Without qt6-wayland Qt falls back to XWayland on a Wayland desktop: the
# window still shows, blurred where the desktop scales, and docks may not
# match it to its launcher. libc-l10n holds the C library's Japanese texts,
# with which a failure tells its cause; without it they are English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libc-l10n")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "join files one after the other into one file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Rennox builds an ordered list of files, added from a dialog or dropped from
the file manager, lets the user move rows or sort them by name, size or time,
and writes every file's bytes in list order into one output file, with
nothing added. Each source can be deleted as soon as it is in the output.
The interface is in Japanese.

Rennox はファイルを一覧の順につないで一つのファイルにするデスクトップ
ツールです。ファイルの追加、並べ替え、出力ファイル名の提案、結合元
ファイルの順次削除ができます。]=])

include(CPack)
