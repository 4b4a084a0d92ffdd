# One folder, one module: a static library built from the folder's own sources. DEPS are the
# modules and libraries below it that its headers expose to users; PRIVATE_DEPS those only its
# sources use. A module never links one of a higher layer.
#   solvane_add_module(<target> [DEPS <libs>...] [PRIVATE_DEPS <libs>...])
function(solvane_add_module target)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC ${SOLVANE_INCLUDE_ROOT} ${SOLVANE_GENERATED_DIR})
  target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# A folder of the toolkit: its sources go into the one shared toolkit library.
function(solvane_add_toolkit_part)
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  target_sources(solvane_toolkit PRIVATE ${_sources})
endfunction()

# One test program per folder under tests/: every *_test.cpp of the folder. Test suites whose
# name ends in "Child" are helpers that a test runs in a child process of its own (another
# environment); they are not tests of their own and are left out of ctest.
# The tests draw on Qt's offscreen platform; PLATFORM names another (e.g. one with a
# configured screen).
#   solvane_add_test(<target> [PLATFORM <qpa platform>] [DEPS <libs>...])
function(solvane_add_test target)
  cmake_parse_arguments(T "" "PLATFORM" "DEPS" ${ARGN})
  if(NOT T_PLATFORM)
    set(T_PLATFORM offscreen)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  add_executable(${target} ${_sources})
  target_link_libraries(${target} PRIVATE test_support ${T_DEPS})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-*Child.*"
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=${T_PLATFORM}"
               TIMEOUT 120)
endfunction()

# A shared library of ours keeps the standard library's template instances it uses
# (code and virtual tables) to itself (see own_std_instances.map).
#   solvane_own_std_instances(<target>)
function(solvane_own_std_instances target)
  set(_map ${PROJECT_SOURCE_DIR}/cmake/own_std_instances.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${_map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
endfunction()
