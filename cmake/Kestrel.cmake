# Helpers shared by every component's CMakeLists.txt.

set(KESTREL_NETNS_RUN ${CMAKE_SOURCE_DIR}/tests/support/netns-run)

# kestrel_test(<name> SOURCES <files...> [LIBS <targets...>] [NETNS] [GUI]
#              [NETNS_ARGS <args...>] [TIMEOUT <s>])
# One GoogleTest binary, registered with CTest as one test.
#  NETNS: runs inside a fresh network namespace through tests/support/netns-run
#         (NETNS_ARGS are passed to it, e.g. --veth a=192.0.2.1/24:b=192.0.2.2/24).
#  GUI:   links the QApplication test main and runs on the offscreen platform.
#  NOMAIN: the test brings its own main (it makes the application object itself).
function(kestrel_test name)
  cmake_parse_arguments(T "NETNS;GUI;NOMAIN" "TIMEOUT" "SOURCES;LIBS;NETNS_ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NOMAIN)
    target_link_libraries(${name} PRIVATE kestrel_test_support)
  elseif(T_GUI)
    target_link_libraries(${name} PRIVATE kestrel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kestrel_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(labels unit)
  if(T_NETNS)
    add_test(NAME ${name} COMMAND ${KESTREL_NETNS_RUN} ${T_NETNS_ARGS} -- $<TARGET_FILE:${name}>)
    set(labels network)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KESTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# kestrel_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(kestrel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, so components can
# grow side by side without editing their parent.
function(kestrel_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
