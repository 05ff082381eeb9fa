# Every test goes through rennox_add_test so that all of them run in the same
# surroundings: no screen, Japanese locale (unless LOCALE names another), a
# fixed time zone.
#
#   rennox_add_test(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [GTEST] [TIMEOUT <seconds>] [LOCALE <name>] [WRAPPER <command...>])
#
# GTEST links GoogleTest's main; without it the sources bring their own main
# (Qt Test's QTEST_MAIN). WRAPPER runs the test through a command that sets
# up its surroundings first, such as dbus-run-session -- for a session bus.
find_package(GTest REQUIRED)

# Under RENNOX_SANITIZE the first report ends the program with an error, so
# that the test fails, and so does a leak found when it exits; the programs
# that tests start inherit the same. Where there is no session bus, libdbus,
# asked for one by Qt on the xcb platform, tries to start one and leaks when
# that fails; an address that refuses at once leaves the tests just as
# without a bus, and spares them that leak.
set(RENNOX_SANITIZER_ENVIRONMENT)
if(RENNOX_SANITIZE)
  set(RENNOX_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:detect_leaks=1"
    "UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan-suppressions.txt"
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null")
endif()

function(rennox_add_test)
  cmake_parse_arguments(ARG "GTEST" "NAME;TIMEOUT;LOCALE" "SOURCES;LIBS;WRAPPER" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  if(ARG_GTEST)
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${ARG_NAME}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LOCALE)
    set(ARG_LOCALE ja_JP.UTF-8)
  endif()
  set(environment QT_QPA_PLATFORM=offscreen LANG=${ARG_LOCALE} TZ=JST-9 RENNOX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}
                  ${RENNOX_SANITIZER_ENVIRONMENT})
  set_tests_properties(${ARG_NAME} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${environment}"
    ENVIRONMENT_MODIFICATION "LC_ALL=unset:;LC_TIME=unset:;LC_COLLATE=unset:;LC_MESSAGES=unset:")
endfunction()
