# Build helpers shared by every deliverable.

# The product version compiled into every deliverable (stands in for the
# Windows version resource): major.minor.internal.build.
set(TESSALY_VERSION_MAJOR 3)
set(TESSALY_VERSION_MINOR 0)
set(TESSALY_VERSION_INTERNAL 3)
set(TESSALY_VERSION_BUILD 60)

# tessaly_library(NAME [STATIC|OBJECT] SOURCES ...)
# A library that deliverables link in; position independent so it can go
# into the shared modules.
function(tessaly_library name kind)
  add_library(${name} ${kind} ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# tessaly_module(NAME SUFFIX SOURCES ...)
# A shared deliverable named like its Windows file (no lib prefix), for example
# BaseKit.qzn or TrialCore.so. Siblings are found through RPATH=$ORIGIN, and
# -Bsymbolic keeps a module's own symbols bound inside it, since several
# modules export the same names.
function(tessaly_module name suffix)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${suffix}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  tessaly_version_definitions(${name} ${name})
endfunction()

# tessaly_test(NAME SOURCES ... LIBS ... [LABELS ...] [SERIAL])
# One GoogleTest executable for a unit's tests folder, registered with CTest.
function(tessaly_test name)
  if(NOT TESSALY_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # The folder of the test's first source, for its fixtures: __FILE__ is no
  # help there, since ccache's base_dir turns it into a path relative to the
  # build folder.
  list(GET T_SOURCES 0 first)
  get_filename_component(first_dir ${first} ABSOLUTE)
  get_filename_component(first_dir ${first_dir} DIRECTORY)
  target_compile_definitions(${name} PRIVATE TESSALY_TEST_DIR="${first_dir}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
  set(props ENVIRONMENT "TESSALY_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # Tests that measure against the host's real clock run alone, so that the
  # rest of the suite running beside them cannot skew what they measure.
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if("sanitize" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY TESSALY_SANITIZE_TARGETS ${name})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# tessaly_version_definitions(TARGET MODULE_NAME)
# The module's name and the product version, for code compiled into a
# deliverable (the version record and the module's own name).
function(tessaly_version_definitions target modname)
  target_compile_definitions(${target} PRIVATE
    TESSALY_MODULE_NAME="${modname}"
    TESSALY_VERSION_MAJOR=${TESSALY_VERSION_MAJOR}
    TESSALY_VERSION_MINOR=${TESSALY_VERSION_MINOR}
    TESSALY_VERSION_INTERNAL=${TESSALY_VERSION_INTERNAL}
    TESSALY_VERSION_BUILD=${TESSALY_VERSION_BUILD})
endfunction()

# tessaly_sources(OUTVAR DIR...)
# Every .cpp below the given folders, without their tests/ folders, so that
# adding a unit needs no edit of the build files.
function(tessaly_sources out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  list(FILTER all EXCLUDE REGEX "/tests/")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# tessaly_tests_in(PREFIX DIR LIBS ... [LABELS ...] [SERIAL name_test ...])
# One test program per DIR/*_test.cpp (plus any DIR/support/*.cpp), each
# linked with LIBS; the programs named after SERIAL run alone.
function(tessaly_tests_in prefix dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;SERIAL" ${ARGN})
  if(NOT TESSALY_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  set(libs ${T_LIBS})
  if(support AND tests)
    # Shared test support is compiled once for the folder, not per program.
    add_library(${prefix}_test_support STATIC ${support})
    target_include_directories(${prefix}_test_support PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${prefix}_test_support PUBLIC ${T_LIBS} GTest::gmock GTest::gtest)
    list(APPEND libs ${prefix}_test_support)
  endif()
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(serial)
    if(n IN_LIST T_SERIAL)
      set(serial SERIAL)
    endif()
    tessaly_test(${prefix}_${n} SOURCES ${t} LIBS ${libs} LABELS ${T_LABELS} ${serial})
  endforeach()
endfunction()
