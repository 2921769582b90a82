# Helpers every test and benchmark directory uses.
#
# fennix_add_test(NAME name SOURCES a.cpp ... [LIBS target ...] [WRAPPER script args...]
#                 [LABELS label ...] [TIMEOUT seconds] [NO_GTEST_MAIN])
#   One executable, one CTest test. WRAPPER runs the test through a script in scripts/
#   (for example scripts/with-pulse.sh) that starts the real component the test needs.
#   Tests under tests/hollin get the label "native" (the sanitizer pass runs those).
#   A test that opens libhollin.so itself adds `add_dependencies(<name> hollin)`.
#   Every test sees FENNIX_SOURCE_DIR, FENNIX_BINARY_DIR, HOLLIN_LIBRARY (absolute path of
#   libhollin.so) and QT_QPA_PLATFORM=offscreen.
function(fennix_add_test)
  cmake_parse_arguments(T "NO_GTEST_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;WRAPPER;LABELS" ${ARGN})
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "test ${T_NAME}: ${src} does not exist")
    endif()
  endforeach()
  foreach(lib ${T_LIBS})
    if(lib MATCHES "^hollin_" AND NOT TARGET ${lib})
      message(FATAL_ERROR "test ${T_NAME}: no target ${lib}")
    endif()
  endforeach()
  fennix_use_app_library(T_SOURCES T_LIBS)
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if("fennix_qt" IN_LIST T_LIBS)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_NO_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock ${T_LIBS} Threads::Threads)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS} Threads::Threads)
  endif()
  set(cmd $<TARGET_FILE:${T_NAME}>)
  if(T_WRAPPER)
    list(GET T_WRAPPER 0 script)
    list(REMOVE_AT T_WRAPPER 0)
    set(cmd ${PROJECT_SOURCE_DIR}/${script} ${T_WRAPPER} ${cmd})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests/hollin" native_pos)
  if(native_pos EQUAL 0)
    list(APPEND T_LABELS native)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "FENNIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};FENNIX_BINARY_DIR=${CMAKE_BINARY_DIR};HOLLIN_LIBRARY=${CMAKE_BINARY_DIR}/bin/libhollin.so;QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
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
