# Read by ctest for each test program (see fennix_add_test): lists the program's test suites
# with --gtest_list_tests when the program is newer than the last list, and adds one CTest entry
# per suite (or one for the whole program).
#
# In: FENNIX_PROGRAM, FENNIX_EXECUTABLE, FENNIX_WRAPPER, FENNIX_ENVIRONMENT, FENNIX_LABELS,
#     FENNIX_PROPERTIES, FENNIX_WHOLE, FENNIX_LIST_FILE, FENNIX_CMAKE.

# Printed by tests/support/gtest_skip_report.cpp when tests were skipped and none failed.
set(_fennix_skip_line "fennix-test: skipped, none failed")

if(NOT EXISTS "${FENNIX_EXECUTABLE}")
  # Not built: one entry that fails and says so, so that no test silently goes missing.
  add_test("${FENNIX_PROGRAM}:NOT_BUILT" "${FENNIX_PROGRAM}_was_not_built")
  set_tests_properties("${FENNIX_PROGRAM}:NOT_BUILT" PROPERTIES LABELS "${FENNIX_LABELS}")
  return()
endif()

if(NOT EXISTS "${FENNIX_LIST_FILE}" OR "${FENNIX_EXECUTABLE}" IS_NEWER_THAN "${FENNIX_LIST_FILE}")
  set(_fennix_suites "")
  if(FENNIX_WHOLE)
    set(_fennix_suites "*")
  else()
    execute_process(
      COMMAND "${FENNIX_CMAKE}" -E env ${FENNIX_ENVIRONMENT} "${FENNIX_EXECUTABLE}" --gtest_list_tests
      OUTPUT_VARIABLE _fennix_out ERROR_VARIABLE _fennix_err RESULT_VARIABLE _fennix_rc TIMEOUT 120)
    if(NOT _fennix_rc EQUAL 0)
      # One entry that runs the program whole: its failure shows what went wrong.
      set(_fennix_suites "*")
    else()
      string(REPLACE "\n" ";" _fennix_lines "${_fennix_out}")
      foreach(_fennix_line IN LISTS _fennix_lines)
        if(_fennix_line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
          set(_fennix_suite "${CMAKE_MATCH_1}")
          if(NOT _fennix_suite MATCHES "^DISABLED_" AND NOT _fennix_suite MATCHES "/DISABLED_")
            list(APPEND _fennix_suites "${_fennix_suite}")
          endif()
        endif()
      endforeach()
      if(NOT _fennix_suites)
        set(_fennix_suites "*")
      endif()
    endif()
  endif()
  set(_fennix_text "")
  foreach(_fennix_suite IN LISTS _fennix_suites)
    if(_fennix_suite STREQUAL "*")
      set(_fennix_name "${FENNIX_PROGRAM}")
      set(_fennix_filter "")
    else()
      set(_fennix_name "${FENNIX_PROGRAM}:${_fennix_suite}")
      set(_fennix_filter "--gtest_filter=${_fennix_suite}.*")
    endif()
    set(_fennix_command "")
    foreach(_fennix_part IN LISTS FENNIX_WRAPPER)
      string(APPEND _fennix_command " [==[${_fennix_part}]==]")
    endforeach()
    string(APPEND _fennix_command " [==[${FENNIX_EXECUTABLE}]==]")
    if(_fennix_filter)
      string(APPEND _fennix_command " [==[${_fennix_filter}]==]")
    endif()
    string(APPEND _fennix_text "add_test([==[${_fennix_name}]==]${_fennix_command})\n")
    string(APPEND _fennix_text "set_tests_properties([==[${_fennix_name}]==] PROPERTIES"
      " ENVIRONMENT [==[${FENNIX_ENVIRONMENT}]==]"
      " LABELS [==[${FENNIX_LABELS}]==]"
      " SKIP_REGULAR_EXPRESSION [==[${_fennix_skip_line}]==]")
    set(_fennix_props "${FENNIX_PROPERTIES}")
    while(_fennix_props)
      list(POP_FRONT _fennix_props _fennix_key _fennix_value)
      string(APPEND _fennix_text " ${_fennix_key} [==[${_fennix_value}]==]")
    endwhile()
    string(APPEND _fennix_text ")\n")
  endforeach()
  file(WRITE "${FENNIX_LIST_FILE}" "${_fennix_text}")
endif()
include("${FENNIX_LIST_FILE}")
