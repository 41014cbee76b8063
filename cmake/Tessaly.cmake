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
# Its sources compile in batches of TESSALY_UNITY_LIBRARIES (see
# tessaly_unity_batches): most of a library source's compile time is parsing
# and instantiating the headers it shares with its neighbours.
function(tessaly_library name kind)
  add_library(${name} ${kind})
  tessaly_unity_batches(compiled ${name} "${TESSALY_UNITY_LIBRARIES}" ${ARGN})
  target_sources(${name} PRIVATE ${compiled})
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

# tessaly_test_pch()
# The one precompiled header every test program reuses: GoogleTest's and the
# standard library's headers cost about a third of a test file's compile
# time. Test sources compile without optimisation (the code under test keeps
# the build's own), which more than halves the rest; the holder must match
# them, since a precompiled header is only used with the flags it was made
# with.
function(tessaly_test_pch)
  if(TARGET tessaly_test_pch)
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_pch/main.cpp CONTENT "int main() { return 0; }\n")
  add_executable(tessaly_test_pch ${CMAKE_BINARY_DIR}/test_pch/main.cpp)
  target_include_directories(tessaly_test_pch PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(tessaly_test_pch PRIVATE -O0)
  # The display and sound libraries' flags define _REENTRANT, and a header
  # made without it is refused where it is defined; it changes nothing else
  # for C++ on this system, so every test program defines it.
  target_compile_definitions(tessaly_test_pch PRIVATE _REENTRANT)
  target_link_libraries(tessaly_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(tessaly_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
    <thread> <unordered_map> <vector>
    <tests/support/program_path.h>)
endfunction()

# tessaly_unity_batches(OUT TARGET SIZE SOURCES...)
# Sources compile SIZE to a translation unit (0: each alone): GoogleTest's
# and the project's headers are then parsed and instantiated once per batch
# instead of once per file, which is most of a source's compile time. A file
# goes to the batch its name's hash picks, so adding a file moves no other
# file to another batch unless the number of batches changes; names at a
# source's top level (anonymous namespaces and statics included) must
# therefore differ across the sources of a target. Generated sources compile
# alone, since a batch cannot include them before they exist, and so does a
# source marked SKIP_UNITY_BUILD_INCLUSION. The batch
# files include their sources by paths relative to themselves, so they read
# the same in every clone and the compiler cache serves a clone in another
# folder. OUT receives what the target compiles.
function(tessaly_unity_batches out target size)
  set(sources)
  set(others)
  foreach(source ${ARGN})
    get_filename_component(absolute ${source} ABSOLUTE)
    string(FIND "${absolute}/" "${CMAKE_BINARY_DIR}/" in_build)
    get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(source MATCHES "\\.cpp$" AND NOT in_build EQUAL 0 AND NOT alone)
      list(APPEND sources ${source})
    else()
      list(APPEND others ${source})
    endif()
  endforeach()
  list(LENGTH sources count)
  if(NOT size OR count LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  math(EXPR groups "(${count} + ${size} - 1) / ${size}")
  math(EXPR last "${groups} - 1")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.batches)
  foreach(group RANGE ${last})
    set(batch_${group} "")
  endforeach()
  foreach(source ${sources})
    get_filename_component(absolute ${source} ABSOLUTE)
    get_filename_component(base ${source} NAME)
    string(MD5 hash ${base})
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR group "0x${hash} % ${groups}")
    file(RELATIVE_PATH relative ${folder} ${absolute})
    string(APPEND batch_${group} "#include \"${relative}\"\n")
  endforeach()
  set(compiled ${others})
  foreach(group RANGE ${last})
    if(batch_${group})
      # Written only when the text changes, so a configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${folder}/batch_${group}.cpp CONTENT "${batch_${group}}" @ONLY)
      list(APPEND compiled ${folder}/batch_${group}.cpp)
    endif()
  endforeach()
  set(${out} ${compiled} PARENT_SCOPE)
  # A type in a file's anonymous namespace used by a fixture class is one of
  # the batch's own types; the warning for it means nothing here.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# tessaly_test_paths(TARGET NAME PATH [NAME PATH ...])
# Defines each NAME, for a test program's code, as the absolute PATH (which
# may be a generator expression such as $<TARGET_FILE:x>) where the program
# runs. The compile command carries PATH relative to the program's own folder,
# the same in every clone, so that the compiler cache serves clones in other
# folders. NAME is a `const char*` value, not a string literal: it cannot be
# glued to another literal.
function(tessaly_test_paths target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name path)
    target_compile_definitions(${target} PRIVATE
      "${name}=::TessalyPathBesideProgram(\"$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>\")")
  endwhile()
endfunction()

# tessaly_test(NAME SOURCES ... LIBS ... [LABELS ...] [SERIAL])
# One GoogleTest executable for a unit's tests folder, registered with CTest.
function(tessaly_test name)
  if(NOT TESSALY_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name})
  tessaly_unity_batches(compiled ${name} "${TESSALY_UNITY_TESTS}" ${T_SOURCES})
  target_sources(${name} PRIVATE ${compiled})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # The folder of the test's first source, for its fixtures: __FILE__ is no
  # help there, since ccache's base_dir turns it into a path relative to the
  # build folder.
  list(GET T_SOURCES 0 first)
  get_filename_component(first_dir ${first} ABSOLUTE)
  get_filename_component(first_dir ${first_dir} DIRECTORY)
  tessaly_test_paths(${name} TESSALY_TEST_DIR ${first_dir})
  set_property(GLOBAL APPEND PROPERTY TESSALY_TEST_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
  tessaly_test_pch()
  target_compile_options(${name} PRIVATE -O0)
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  target_precompile_headers(${name} REUSE_FROM tessaly_test_pch)
  # Dialogs take their default answers in tests, whatever display or
  # terminal the suite is run from; a test that shows them in windows says
  # so for the programs it starts.
  # (A property of its own: a second variable in ENVIRONMENT would be split
  # off as a property name of its own on the way to the discovered tests.)
  set(props ENVIRONMENT "TESSALY_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "TESSALY_DIALOGS=set:scripted")
  # Tests that measure against the host's real clock are labelled
  # "realtime": scripts/test.sh runs them after the rest of the suite, at
  # most two at a time, so that a busy suite beside them cannot skew what
  # they measure (by hand: ctest -LE realtime, then ctest -L realtime -j2).
  if(T_SERIAL)
    list(APPEND T_LABELS realtime)
  endif()
  if(T_LABELS)
    # Several labels go as one, joined by commas: a second list item would
    # be read as a property name on the way to the discovered tests. CTest's
    # -L takes a regular expression, so `-L tsan` still finds "sanitize,tsan".
    string(REPLACE ";" "," labels "${T_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  # The programs of a sanitizer stage's label, so that its build compiles
  # only those (the sanitize-tests and tsan-tests targets).
  foreach(stage sanitize tsan)
    if(stage IN_LIST T_LABELS)
      string(TOUPPER ${stage} stage_name)
      set_property(GLOBAL APPEND PROPERTY TESSALY_${stage_name}_TARGETS ${name})
    endif()
  endforeach()
  if(TESSALY_TEST_CASE_PROCESSES)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
  else()
    tessaly_test_shards(${name} "${T_SOURCES}" ${props})
  endif()
endfunction()

# tessaly_test_shards(NAME SOURCES PROPERTY VALUE ...)
# Registers program NAME as CTest tests that each run a share of its cases in
# one process, about TESSALY_CASES_PER_PROCESS of them (GoogleTest's own
# sharding: every case runs in exactly one share). A process per case cost
# about as much CPU again as the cases themselves, and under the sanitizers
# far more (relocating the program, the leak check at exit); the cases of a
# share also show that they do not depend on running first. How many cases
# there are is read from the sources at configure time: a case added since
# only makes a share larger, it is never left out.
function(tessaly_test_shards name sources)
  set(cases 0)
  foreach(source ${sources})
    file(STRINGS ${source} found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    list(LENGTH found n)
    math(EXPR cases "${cases} + ${n}")
  endforeach()
  math(EXPR shards "(${cases} + ${TESSALY_CASES_PER_PROCESS} - 1) / ${TESSALY_CASES_PER_PROCESS}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test "${name}:${number}/${shards}")
    add_test(NAME ${test} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${test} PROPERTIES ${ARGN})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index})
  endforeach()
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
    # Only folders below DIR count: a checkout inside a folder named tests
    # keeps its sources.
    list(FILTER found EXCLUDE REGEX "^${dir}/(.*/)?tests/")
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# tessaly_tests_in(PREFIX DIR LIBS ... [LABELS ...] [SERIAL name_test ...]
#                  [ALONE name_test ...])
# The tests of DIR/*_test.cpp (plus any DIR/support/*.cpp), linked with LIBS
# into one program, PREFIX_tests: linking one program per file cost most of
# the build's time. Files named after SERIAL run apart from the rest (see
# "realtime" in tessaly_test), and files named after
# ALONE (those whose program the caller adds fixtures, exports or
# definitions to) keep a program of their own, PREFIX_<name>_test. CTest
# still sees one test per case either way.
function(tessaly_tests_in prefix dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;SERIAL;ALONE" ${ARGN})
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
  set(merged)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    if(n IN_LIST T_SERIAL)
      tessaly_test(${prefix}_${n} SOURCES ${t} LIBS ${libs} LABELS ${T_LABELS} SERIAL)
    elseif(n IN_LIST T_ALONE)
      tessaly_test(${prefix}_${n} SOURCES ${t} LIBS ${libs} LABELS ${T_LABELS})
    else()
      list(APPEND merged ${t})
    endif()
  endforeach()
  if(merged)
    tessaly_test(${prefix}_tests SOURCES ${merged} LIBS ${libs} LABELS ${T_LABELS})
  endif()
endfunction()
