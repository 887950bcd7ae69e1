# Shared build settings: what to build, the dependencies of what is built (found here
# once, for every folder), warnings for our own code, and one helper that turns every
# tests/*.cpp of a module into a GoogleTest program.

# What to build beside the engine, the reading core and vireo-inspect. CI and the README's
# commands build everything, which is the default.
option(VIREO_BUILD_APP "Build the application: its shell, its page and the asset embedder" ON)
option(VIREO_BUILD_BENCHMARKS "Build the benchmarks" ON)
option(VIREO_BUILD_FUZZ "Build the fuzz targets (libFuzzer programs under clang, replay tests under any compiler)" ON)
option(BUILD_TESTING "Build the tests" ON)
# The real books the tests and benchmarks read; tests that need them skip when the folder
# is absent.
set(VIREO_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" CACHE PATH "The sample corpus (holds epub3-samples/)")

# The engine and the reading core.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(spdlog REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
if(VIREO_BUILD_APP)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  find_program(NODE node REQUIRED)
endif()
if(BUILD_TESTING OR VIREO_BUILD_BENCHMARKS OR VIREO_BUILD_FUZZ)
  # Tests and benchmarks talk HTTP to loopback servers built with cpp-httplib.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VIREO_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The presets and CI turn warnings into errors; a plain build of a newer or older compiler
# only reports them.
option(VIREO_WERROR "Treat warnings in our own code as errors" OFF)
set(VIREO_WARNINGS -Wall -Wextra -Wpedantic $<$<BOOL:${VIREO_WERROR}>:-Werror>)
# GCC 12 at -O3 reports "literal" + std::string as overlapping copies inside libstdc++
# (GCC bug 105329); newer GCC and clang do not. The warning is off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VIREO_WARNINGS -Wno-restrict)
endif()

# vireo_include_root(<root> <name>=<path>...): the include root <root> in the build tree
# (include/<root>), holding nothing but a link <name> to each <path>, a header or a folder.
# A module exports its headers through such a root, under the names its includes use, and
# the project root is no include folder of any target: a header is visible to a target only
# through a module that target links. <root>_ROOT names the root. The links are made at
# every configure.
function(vireo_include_root root)
  set(dir ${PROJECT_BINARY_DIR}/include/${root})
  foreach(pair IN LISTS ARGN)
    string(FIND ${pair} "=" eq)
    string(SUBSTRING ${pair} 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING ${pair} ${from} -1 path)
    get_filename_component(parent ${dir}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${path} ${dir}/${name} SYMBOLIC)
  endforeach()
  set(${root}_ROOT ${dir} PARENT_SCOPE)
endfunction()

# Warnings apply to our own code only.
function(vireo_target_defaults target)
  target_compile_options(${target} PRIVATE ${VIREO_WARNINGS})
endfunction()

# vireo_add_tests(LIBS <libs...>): one test program per tests/*.cpp of the calling module;
# a module's private headers come with a target of its own (vizavev_internals). A test folder may
# hold data under tests/data; its absolute path is VIREO_TEST_DATA. The tests carry the
# module's name as their label, and the target <module>_tests builds all of the module's
# test programs, so one module's tests can be built and run alone (the tsan preset). Nothing
# when tests are not built: a module's further settings of its tests go under
# if(BUILD_TESTING) too.
function(vireo_add_tests)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  get_filename_component(module ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  add_custom_target(${module}_tests)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    set(target ${module}_${name})
    add_executable(${target} ${src})
    vireo_target_defaults(${target})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
      VIREO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      VIREO_CORPUS_DIR="${VIREO_CORPUS_DIR}"
      VIREO_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${module})
    add_dependencies(${module}_tests ${target})
  endforeach()
endfunction()
