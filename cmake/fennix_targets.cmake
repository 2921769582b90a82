# Headers nearly every application unit and test includes: precompiled once for the application
# library and once for the tests (see tests/CMakeLists.txt).
set(FENNIX_STD_PCH_HEADERS <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional>
    <map> <memory> <mutex> <optional> <string> <thread> <utility> <vector>)
set(FENNIX_QT_PCH_HEADERS ${FENNIX_STD_PCH_HEADERS}
    <QByteArray> <QDateTime> <QDeadlineTimer> <QDir> <QFile> <QFileInfo> <QFuture> <QHash>
    <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QSet> <QString>
    <QStringList> <QTimer> <QUrl> <QVariant>
    <QImage> <QPainter> <QPainterPath>
    <QApplication> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QScrollArea>
    <QToolButton> <QVBoxLayout> <QWidget>)

# Helpers every test and benchmark directory uses.
#
# fennix_add_test(NAME name SOURCES a_test.cpp helper.cpp ... [OTHER_TESTS] [LIBS target ...]
#                 [WRAPPER script args...] [LABELS label ...] [TIMEOUT seconds] [ENVIRONMENT VAR=value ...]
#                 [NO_GTEST_MAIN] [RUN_SERIAL] [WHOLE])
#   One test program in build/tests. OTHER_TESTS adds every `*_test.cpp` below the current folder
#   that no earlier fennix_add_test of this folder named: a domain's folder lists its special
#   programs first (their own main, a service wrapper, a run alone) and ends with the program that
#   takes all other tests, so a new test file joins its domain's program without any list.
#   CTest gets one entry per test suite, `<program>:<Suite>`, listed from the built program when
#   ctest starts (WHOLE: one entry for the whole program, for programs whose main needs the
#   wrapper's service before it can list anything). WRAPPER runs each entry through a script in
#   scripts/ (for example scripts/with-pulse.sh) that starts the real component the test needs.
#   Tests under tests/hollin get the label "native" (the sanitizer pass runs those).
#   A test that opens libhollin.so itself adds `add_dependencies(<name> hollin)`.
#   Every test sees FENNIX_SOURCE_DIR, FENNIX_BINARY_DIR, HOLLIN_LIBRARY (absolute path of
#   libhollin.so) and QT_QPA_PLATFORM=offscreen. An entry whose tests were all skipped (or
#   skipped with none failing) is reported as skipped. Every entry runs through
#   scripts/with-crash-check.sh (outside its WRAPPER): a temporary folder of its own ($TMPDIR),
#   and a failure when the run left a crash report there, whatever its exit status.
#   Every entry runs its tests in a shuffled order (GTEST_SHUFFLE=1), so a test that leans on
#   what another left behind fails somewhere. GoogleTest takes a new seed each run and prints it
#   first ("Randomizing tests' orders with a seed of N"); GTEST_RANDOM_SEED=N in ctest's
#   environment repeats that order (it is not set here, so that it can be).
function(fennix_add_test)
  cmake_parse_arguments(T "NO_GTEST_MAIN;RUN_SERIAL;WHOLE;OTHER_TESTS" "NAME;TIMEOUT"
                        "SOURCES;LIBS;WRAPPER;LABELS;ENVIRONMENT" ${ARGN})
  set(sources "")
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "test ${T_NAME}: ${src} does not exist")
    endif()
    list(APPEND sources ${src})
  endforeach()
  if(T_OTHER_TESTS)
    fennix_unclaimed_tests(others)
    if(NOT others)
      return()
    endif()
    list(APPEND sources ${others})
  endif()
  foreach(src ${sources})
    if(src MATCHES "_test\\.cpp$")
      set_property(DIRECTORY APPEND PROPERTY FENNIX_CLAIMED_TESTS ${src})
    endif()
  endforeach()
  foreach(lib ${T_LIBS})
    if(lib MATCHES "^hollin_" AND NOT TARGET ${lib})
      message(FATAL_ERROR "test ${T_NAME}: no target ${lib}")
    endif()
  endforeach()
  fennix_use_app_library(sources T_LIBS)
  add_executable(${T_NAME} ${sources})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_NO_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock)
  endif()
  target_link_libraries(${T_NAME} PRIVATE fennix_gtest_skip_report ${T_LIBS} Threads::Threads)
  if("fennix_app" IN_LIST T_LIBS AND TARGET fennix_test_finish_pools)
    target_link_libraries(${T_NAME} PRIVATE fennix_test_finish_pools)
  endif()
  fennix_test_optimization(${T_NAME})
  # Application tests share one precompiled header (Qt, the standard library, GoogleTest),
  # native tests another; both are made once, by the programs in tests/support.
  if("fennix_qt" IN_LIST T_LIBS OR "fennix_app" IN_LIST T_LIBS)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${T_NAME} PRIVATE fennix_qt Qt6::Test)
    if(TARGET fennix_test_pch_qt)
      target_precompile_headers(${T_NAME} REUSE_FROM fennix_test_pch_qt)
    endif()
  elseif(TARGET fennix_test_pch_native AND "hollin_audio" IN_LIST T_LIBS)
    target_precompile_headers(${T_NAME} REUSE_FROM fennix_test_pch_native)
  endif()

  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests/hollin" native_pos)
  if(native_pos EQUAL 0)
    list(APPEND T_LABELS native)
  endif()
  set(environment FENNIX_SOURCE_DIR=${PROJECT_SOURCE_DIR} FENNIX_BINARY_DIR=${CMAKE_BINARY_DIR}
      HOLLIN_LIBRARY=${CMAKE_BINARY_DIR}/bin/libhollin.so QT_QPA_PLATFORM=offscreen
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 GTEST_SHUFFLE=1 ${T_ENVIRONMENT})
  set(wrapper "")
  if(T_WRAPPER)
    list(GET T_WRAPPER 0 script)
    list(REMOVE_AT T_WRAPPER 0)
    set(wrapper ${PROJECT_SOURCE_DIR}/${script} ${T_WRAPPER})
  endif()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  set_property(GLOBAL APPEND PROPERTY FENNIX_TEST_PROGRAMS ${T_NAME})
  if(T_LABELS)
    string(JOIN "," joined ${T_LABELS})
    set_property(GLOBAL APPEND PROPERTY FENNIX_TEST_PROGRAMS_LABELLED "${T_NAME}:${joined}")
  endif()

  # The CTest entries are listed from the program each time ctest starts and finds it rebuilt.
  # Named after how the entries are run, so a changed wrapper or environment lists them again.
  # Every entry runs with a temporary folder of its own and fails when it leaves a crash report
  # there, whatever its exit status.
  set(crash_check ${PROJECT_SOURCE_DIR}/scripts/with-crash-check.sh)
  set(entry_wrapper ${crash_check} ${wrapper})
  string(MD5 run_hash "${crash_check}|${wrapper}|${environment}|${T_LABELS}|${properties}|${T_WHOLE}")
  string(SUBSTRING ${run_hash} 0 12 run_hash)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_${run_hash}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_include.cmake)
  string(JOIN "\n" content
    "set(FENNIX_PROGRAM [==[${T_NAME}]==])"
    "set(FENNIX_EXECUTABLE [==[$<TARGET_FILE:${T_NAME}>]==])"
    "set(FENNIX_WRAPPER [==[${entry_wrapper}]==])"
    "set(FENNIX_ENVIRONMENT [==[${environment}]==])"
    "set(FENNIX_LABELS [==[${T_LABELS}]==])"
    "set(FENNIX_PROPERTIES [==[${properties}]==])"
    "set(FENNIX_WHOLE [==[${T_WHOLE}]==])"
    "set(FENNIX_LIST_FILE [==[${list_file}]==])"
    "set(FENNIX_CMAKE [==[${CMAKE_COMMAND}]==])"
    "include([==[${PROJECT_SOURCE_DIR}/cmake/fennix_test_suites.cmake]==])"
    "")
  file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Test code itself is compiled with -O1 in optimised builds: a quarter less compile time than -O2
# for GoogleTest's macros, still fast to run; the code under test keeps the build's own level.
function(fennix_test_optimization target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
endfunction()

# Every `*_test.cpp` below the current folder (leaving out folders with a CMakeLists.txt of their
# own) that no fennix_add_test of this folder has named yet.
function(fennix_unclaimed_tests out_var)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT found)
  get_property(claimed DIRECTORY PROPERTY FENNIX_CLAIMED_TESTS)
  set(result "")
  foreach(file ${found})
    if(file IN_LIST claimed)
      continue()
    endif()
    get_filename_component(dir ${file} DIRECTORY)
    set(own_list FALSE)
    while(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      if(EXISTS ${dir}/CMakeLists.txt)
        set(own_list TRUE)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(NOT own_list)
      list(APPEND result ${file})
    endif()
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# A custom target that builds every test program whose labels include none of `excluded`.
function(fennix_test_programs_target name)
  cmake_parse_arguments(P "" "" "LABELS;EXCLUDE_LABELS" ${ARGN})
  get_property(programs GLOBAL PROPERTY FENNIX_TEST_PROGRAMS)
  get_property(labelled GLOBAL PROPERTY FENNIX_TEST_PROGRAMS_LABELLED)
  add_custom_target(${name})
  foreach(program ${programs})
    set(labels "")
    foreach(entry ${labelled})
      if(entry MATCHES "^${program}:(.*)$")
        string(REPLACE "," ";" labels "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    set(take TRUE)
    foreach(label ${P_EXCLUDE_LABELS})
      if(label IN_LIST labels)
        set(take FALSE)
      endif()
    endforeach()
    foreach(label ${P_LABELS})
      if(NOT label IN_LIST labels)
        set(take FALSE)
      endif()
    endforeach()
    if(take)
      add_dependencies(${name} ${program})
    endif()
  endforeach()
endfunction()

# A test or benchmark names the application sources it exercises; they are compiled once, in
# fennix_app, and linked from there instead of being compiled again for every program.
macro(fennix_use_app_library sources_var libs_var)
  set(_kept "")
  set(_uses_app FALSE)
  foreach(_src ${${sources_var}})
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(TARGET fennix_app AND _abs MATCHES "^${PROJECT_SOURCE_DIR}/app/" AND NOT _abs MATCHES "/main\\.cpp$")
      set(_uses_app TRUE)
    else()
      list(APPEND _kept ${_src})
    endif()
  endforeach()
  set(${sources_var} ${_kept})
  if(_uses_app)
    list(APPEND ${libs_var} fennix_app)
  endif()
endmacro()

# fennix_add_bench(NAME name SOURCES ... [LIBS ...]): a Google Benchmark program in build/bench.
function(fennix_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  fennix_use_app_library(B_SOURCES B_LIBS)
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if("fennix_qt" IN_LIST B_LIBS)
    set_target_properties(${B_NAME} PROPERTIES AUTOMOC ON)
  endif()
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark_main ${B_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY FENNIX_BENCHMARKS ${B_NAME})
endfunction()

# Adds every directory below `root` that holds a CMakeLists.txt (each directory owns its own list;
# lists never add their subdirectories themselves).
function(fennix_add_subtrees root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list ${lists})
    get_filename_component(dir ${list} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(FENNIX_NATIVE_ONLY AND NOT rel MATCHES "^(tests|bench)/hollin")
      continue()
    endif()
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${rel})
  endforeach()
endfunction()
