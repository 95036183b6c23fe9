# One static library per module folder under src/, named tsr_<module>.
function(tsr_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tsr_${name} STATIC ${M_SOURCES})
  target_include_directories(tsr_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tsr_${name} PUBLIC ${M_DEPS})
endfunction()

# One test program per module folder under tests/.
function(tsr_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
