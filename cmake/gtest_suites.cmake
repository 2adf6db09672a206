# Run by ctest before the tests: one test per GoogleTest suite of a binary, whose cases then
# share one process. The list is made anew whenever the binary is newer than it.
# Set by the including file: DOVR_SUITES_BINARY, DOVR_SUITES_FILE, DOVR_SUITES_LABEL,
# DOVR_SUITES_COST, DOVR_SUITES_DIR.
if(NOT EXISTS "${DOVR_SUITES_BINARY}")
  # A binary that failed to build fails its one test rather than vanishing from the run.
  file(WRITE "${DOVR_SUITES_FILE}" "add_test([==[${DOVR_SUITES_LABEL}_NOT_BUILT]==] [==[${DOVR_SUITES_BINARY}]==])\n")
elseif(NOT EXISTS "${DOVR_SUITES_FILE}" OR "${DOVR_SUITES_BINARY}" IS_NEWER_THAN "${DOVR_SUITES_FILE}")
  execute_process(COMMAND "${DOVR_SUITES_BINARY}" --gtest_list_tests
    WORKING_DIRECTORY "${DOVR_SUITES_DIR}" TIMEOUT 300
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${DOVR_SUITES_BINARY} failed (${status}):\n${errors}")
  endif()
  # Suite lines start in the first column and end in a dot, perhaps with a type comment.
  string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_/]+\\." suites "${listing}")
  set(text "")
  foreach(suite IN LISTS suites)
    string(STRIP "${suite}" suite)
    string(REGEX REPLACE "\\.$" "" suite "${suite}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(name "${DOVR_SUITES_LABEL}:${suite}")
    string(APPEND text
      "add_test([==[${name}]==] [==[${DOVR_SUITES_BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${DOVR_SUITES_DIR}]==]"
      " LABELS [==[${DOVR_SUITES_LABEL}]==] COST ${DOVR_SUITES_COST})\n")
  endforeach()
  file(WRITE "${DOVR_SUITES_FILE}" "${text}")
endif()
include("${DOVR_SUITES_FILE}")
