# Every test goes through rennox_add_test so that all of them run in the same
# surroundings: no screen, Japanese locale (unless LOCALE names another), a
# fixed time zone.
#
#   rennox_add_test(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [GTEST] [TIMEOUT <seconds>] [LOCALE <name>])
#
# GTEST links GoogleTest's main; without it the sources bring their own main
# (Qt Test's QTEST_MAIN).
find_package(GTest REQUIRED)

function(rennox_add_test)
  cmake_parse_arguments(ARG "GTEST" "NAME;TIMEOUT;LOCALE" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  if(ARG_GTEST)
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LOCALE)
    set(ARG_LOCALE ja_JP.UTF-8)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=${ARG_LOCALE};TZ=JST-9;RENNOX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
    ENVIRONMENT_MODIFICATION "LC_ALL=unset:;LC_TIME=unset:;LC_COLLATE=unset:;LC_MESSAGES=unset:")
endfunction()
