# Build helpers shared by every deliverable.

# The product version compiled into every deliverable (stands in for the
# Windows version resource): major.minor.internal.build.
set(TESSALY_VERSION_MAJOR 3)
set(TESSALY_VERSION_MINOR 0)
set(TESSALY_VERSION_INTERNAL 3)
set(TESSALY_VERSION_BUILD 301)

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
  target_compile_definitions(${name} PRIVATE
    TESSALY_MODULE_NAME="${name}"
    TESSALY_VERSION_MAJOR=${TESSALY_VERSION_MAJOR}
    TESSALY_VERSION_MINOR=${TESSALY_VERSION_MINOR}
    TESSALY_VERSION_INTERNAL=${TESSALY_VERSION_INTERNAL}
    TESSALY_VERSION_BUILD=${TESSALY_VERSION_BUILD})
endfunction()

# tessaly_test(NAME SOURCES ... LIBS ...)
# One GoogleTest executable for a unit's tests folder, registered with CTest.
function(tessaly_test name)
  if(NOT TESSALY_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "TESSALY_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
