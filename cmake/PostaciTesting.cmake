if(POSTACI_BUILD_TESTS)
  enable_testing()
  if(CMAKE_CROSSCOMPILING)
    # No GoogleTest is packaged for the target: build it from Debian's sources.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# postaci_test(NAME SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...]): one GoogleTest binary,
# each test case registered with CTest and a time limit, so a hang fails instead of blocking.
function(postaci_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} postaci_testsupport GTest::gmock GTest::gtest_main postaci::warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The discovery script flattens a list given in PROPERTIES, so the labels are set by an
  # include file of our own that CTest reads after the discovered tests.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${name};${T_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
