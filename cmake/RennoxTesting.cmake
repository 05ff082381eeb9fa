# Every test goes through rennox_add_test so that all of them run in the same
# surroundings: no screen, Japanese locale (unless LOCALE names another), a
# fixed time zone.
#
#   rennox_add_test(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [GTEST] [TIMEOUT <seconds>] [LOCALE <name>] [WRAPPER <command...>]
#                   [LABELS <labels...>])
#
# GTEST links GoogleTest's main; without it the sources bring their own main
# (Qt Test's QTEST_MAIN). WRAPPER runs the test through a command that sets
# up its surroundings first, such as dbus-run-session -- for a session bus.
# LABELS are CTest's: `threads` marks a test whose code runs on more than one
# thread, which the tsan preset runs under ThreadSanitizer.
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
# Under RENNOX_SANITIZE_THREAD likewise: the first race ends the program with
# an error and both stacks of a lock order inversion are told. A child forked
# to run a join as another user starts threads; the one other thread at its
# fork is the lease break taker (tests/support/LeaseBreakTaker.cpp), which
# holds no lock while it waits.
if(RENNOX_SANITIZE_THREAD)
  set(RENNOX_SANITIZER_ENVIRONMENT
    "TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:die_after_fork=0")
endif()

function(rennox_add_test)
  cmake_parse_arguments(ARG "GTEST" "NAME;TIMEOUT;LOCALE" "SOURCES;LIBS;WRAPPER;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  if(ARG_GTEST)
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  if(RENNOX_SANITIZE_THREAD)
    target_link_libraries(${ARG_NAME} PRIVATE rennox_lease_break_taker)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${ARG_NAME}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # ThreadSanitizer runs code five to fifteen times slower.
  if(RENNOX_SANITIZE_THREAD)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 5")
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
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
