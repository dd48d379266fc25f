# Helpers shared by every module, test, benchmark and fuzz target.

set(PELLIX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# The trees built with AddressSanitizer, whose programs check for leaks at exit.
if(PELLIX_SANITIZE MATCHES "address" OR (PELLIX_FUZZ AND NOT PELLIX_SANITIZE))
    set(PELLIX_ADDRESS_SANITIZED ON)
else()
    set(PELLIX_ADDRESS_SANITIZED OFF)
endif()

# Link options of a shared module (library, engine or plug-in): keep the static copies private.
# pellix_module(<target> [EXCLUDE_LIBS lib...]) names the archives to hide (default: all of them).
function(pellix_module target)
    cmake_parse_arguments(M "" "" "EXCLUDE_LIBS" ${ARGN})
    if(M_EXCLUDE_LIBS)
        list(JOIN M_EXCLUDE_LIBS "," excluded)
        target_link_options(${target} PRIVATE -Wl,--exclude-libs,${excluded})
    else()
        target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
    endif()
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    if(NOT PELLIX_SANITIZE AND NOT PELLIX_FUZZ)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# Where the build tree lays out the deliverables as they are installed: libPellix.so in
# PELLIX_LIB_DIR, each plug-in bundle in PELLIX_PLUGIN_ROOT/<Folder>/ beside it.
set(PELLIX_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
set(PELLIX_PLUGIN_ROOT ${PELLIX_LIB_DIR}/Scanner_Plug-ins)

# Exports only what the linker version script <map> names: -fvisibility=hidden alone still lets
# instances of standard-library templates through.
# pellix_kept_at_exit(<target>): the module's objects of static storage are destroyed when it is
# unloaded, never at the process's end (KeptAtExit.cpp), for the threads still running in it then.
function(pellix_kept_at_exit target)
    set(source ${PROJECT_SOURCE_DIR}/cmake/KeptAtExit.cpp)
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_link_options(${target} PRIVATE -Wl,--wrap=__cxa_atexit)
endfunction()

function(pellix_version_script target map)
    target_link_options(${target} PRIVATE -Wl,--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# A plug-in bundle: one ELF shared object named <Name>.plugin.
function(pellix_plugin target)
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".plugin")
    pellix_module(${target})
endfunction()

# An installed plug-in bundle: built into PELLIX_PLUGIN_ROOT/<folder>/, with the files of
# <plugin-data-dir> (if given) copied to PluginData/ beside it.
function(pellix_installed_plugin target folder)
    pellix_plugin(${target})
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PELLIX_PLUGIN_ROOT}/${folder})
    if(ARGC GREATER 2)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARGV2} ${PELLIX_PLUGIN_ROOT}/${folder}/PluginData)
    endif()
endfunction()

# Adds every CMakeLists.txt-bearing subfolder of the current folder but those named as arguments.
function(pellix_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
           AND NOT child IN_LIST ARGN)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# pellix_uninstrumented(<target>): in the sanitizer trees, a target that makes data (a build step, a
# generator of test data) rather than code under test compiles its own sources without the
# sanitizers' instrumentation and at -O2; what it links keeps its own. Elsewhere it does nothing.
function(pellix_uninstrumented target)
    if(PELLIX_SANITIZE OR PELLIX_FUZZ)
        get_target_property(options ${target} COMPILE_OPTIONS)
        list(FILTER options EXCLUDE REGEX "sanitize|^-O")
        set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options};-O2")
    endif()
endfunction()

# A test program's sources compile as one unit (PELLIX_TEST_UNITY): most of a test file's compile
# is what every test file repeats (the test framework's templates), so joined they build in a
# fraction of the time. A file whose own names clash with a neighbour's is marked
# SKIP_UNITY_BUILD_INCLUSION in its folder and compiles alone.
function(pellix_test_unity name)
    if(PELLIX_TEST_UNITY)
        pellix_unity(${name} 12)
    endif()
endfunction()

# pellix_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [SERIAL] [OPTIMIZED])
# A GoogleTest program whose cases run as separate CTest tests. The label "tsan" also builds it
# in the ThreadSanitizer tree; in that tree only such programs are built. SERIAL runs its cases
# alone (for tests that read a ring every process of the system writes into, such as "UMemVw").
# OPTIMIZED: the program's own loops are heavy (oracles, exhaustive tables); in the sanitizer trees
# it compiles at -O1 like the libraries, with the shared precompiled header's -O1 twin.
function(pellix_add_gtest name)
    cmake_parse_arguments(T "SERIAL;OPTIMIZED" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(PELLIX_SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST T_LABELS)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} PellixTestSupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    pellix_test_unity(${name})
    if(T_OPTIMIZED AND (PELLIX_SANITIZE OR PELLIX_FUZZ))
        # (spelt as a group: a second plain -O1 would be folded into the first, before the folder's -O0)
        target_compile_options(${name} PRIVATE "SHELL:-O1")
        if(TARGET PellixTestPchOptimized)
            target_precompile_headers(${name} REUSE_FROM PellixTestPchOptimized)
        endif()
    elseif(TARGET PellixTestPch)
        target_precompile_headers(${name} REUSE_FROM PellixTestPch)
    endif()
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    set_property(GLOBAL APPEND PROPERTY PELLIX_TEST_TARGETS ${name})
endfunction()

# pellix_test_objects(<name> SOURCES ... [LIBS ...] [OPTIMIZED]): support sources that many test
# programs share, compiled once per tree; a program takes them as $<TARGET_OBJECTS:<name>> in its
# SOURCES. OPTIMIZED: generators of heavy test data, compiled -O2 (uninstrumented in the sanitizer
# trees: they are not code under test).
function(pellix_test_objects name)
    cmake_parse_arguments(O "OPTIMIZED" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} OBJECT ${O_SOURCES})
    target_link_libraries(${name} PRIVATE ${O_LIBS} PellixTestSupport GTest::gtest GTest::gmock Threads::Threads)
    pellix_test_unity(${name})
    if(O_OPTIMIZED)
        if(PELLIX_SANITIZE OR PELLIX_FUZZ)
            pellix_uninstrumented(${name})
        else()
            target_compile_options(${name} PRIVATE "SHELL:-O2")
        endif()
    endif()
endfunction()

# pellix_add_display_test(<name> <target> <timeout>): runs a test program as one CTest test under a
# virtual X server of its own (label "gui"). Such tests run one at a time: servers started together
# by xvfb-run -a can pick the same display number.
function(pellix_add_display_test name target timeout)
    add_test(NAME ${name}
        COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}>)
    set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT ${timeout} RESOURCE_LOCK xvfb
        ENVIRONMENT "NO_AT_BRIDGE=1;GDK_BACKEND=x11;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tools_support/lsan-gui.supp")
endfunction()

# pellix_add_gui_test(<target>): a GoogleTest program whose main starts wxWidgets, run under a
# virtual X server.
function(pellix_add_gui_test target)
    pellix_add_display_test(${target} ${target} 180)
    set_property(GLOBAL APPEND PROPERTY PELLIX_TEST_TARGETS ${target})
endfunction()

# pellix_add_fuzzer(<name> SOURCES ... [LIBS ...]): built only with PELLIX_FUZZ.
function(pellix_add_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    set_property(GLOBAL APPEND PROPERTY PELLIX_FUZZ_TARGETS ${name})
endfunction()

# pellix_add_benchmark(<name> SOURCES ... [LIBS ...])
function(pellix_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()

# pellix_check_exports(<target> <file listing the expected dynamic symbols, one per line>)
# A test that compares `nm -D --defined-only` of the module with the list.
function(pellix_check_exports target expected)
    # The lists are those of the shipped compiler's output.
    if(NOT BUILD_TESTING OR PELLIX_SANITIZE STREQUAL "thread" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    add_test(NAME ${target}.ExportsExactlyTheSpecifiedSymbols
        COMMAND ${PELLIX_CMAKE_DIR}/check-exports.sh $<TARGET_FILE:${target}> ${expected})
endfunction()

# pellix_check_demangled_exports(<target> <file>): the same with the names as c++filt prints them.
function(pellix_check_demangled_exports target expected)
    if(NOT BUILD_TESTING OR PELLIX_SANITIZE STREQUAL "thread" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    add_test(NAME ${target}.ExportsExactlyTheSpecifiedSymbols
        COMMAND ${PELLIX_CMAKE_DIR}/check-exports.sh $<TARGET_FILE:${target}> ${expected} demangle)
endfunction()

# Definitions of test and benchmark targets that name a file of the checkout or the build tree
# (NAME="<path>") are read at run time instead (tests/support/TestPath.h): the objects then do not
# depend on where the checkout lies, and a clone elsewhere builds from the compiler cache.
function(pellix_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        pellix_collect_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(pellix_move_test_paths)
    set(lines "")
    set(include_test_path -include ${PROJECT_SOURCE_DIR}/tests/support/TestPath.h)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND TARGET PellixTestPch)
        # This compiler takes a precompiled header only before anything else a unit reads: the
        # shared one holds TestPath.h itself, and a unit that uses it is given no -include of its own.
        set(include_test_path
            "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:PRECOMPILE_HEADERS_REUSE_FROM>>>:-include;${PROJECT_SOURCE_DIR}/tests/support/TestPath.h>")
    endif()
    foreach(dir tests bench)
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt OR NOT TARGET PellixTestSupport)
            continue()
        endif()
        get_property(added DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
        if(NOT ${PROJECT_SOURCE_DIR}/${dir} IN_LIST added)
            continue()
        endif()
        pellix_collect_targets(${PROJECT_SOURCE_DIR}/${dir} targets)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
                continue()
            endif()
            set(moved FALSE)
            foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
                get_target_property(definitions ${target} ${property})
                if(NOT definitions)
                    continue()
                endif()
                set(kept "")
                foreach(definition ${definitions})
                    set(value "")
                    if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
                        set(name ${CMAKE_MATCH_1})
                        set(value ${CMAKE_MATCH_2})
                    endif()
                    string(FIND "${value}" "$<TARGET_FILE" at_target)
                    string(FIND "${value}" "${PROJECT_SOURCE_DIR}/" at_source)
                    string(FIND "${value}" "${PROJECT_BINARY_DIR}/" at_binary)
                    if(at_target EQUAL 0 OR at_source EQUAL 0 OR at_binary EQUAL 0)
                        if(property STREQUAL "COMPILE_DEFINITIONS")
                            string(APPEND lines "${target}\t${name}\t${value}\n")
                        endif()
                        list(APPEND kept "${name}=pellix_test_path(\"${target}\",\"${name}\")")
                        set(moved TRUE)
                    else()
                        list(APPEND kept "${definition}")
                    endif()
                endforeach()
                set_target_properties(${target} PROPERTIES ${property} "${kept}")
            endforeach()
            if(moved)
                target_compile_options(${target} PRIVATE "${include_test_path}")
                get_target_property(interface ${target} INTERFACE_COMPILE_DEFINITIONS)
                if(interface)
                    target_compile_options(${target} INTERFACE "${include_test_path}")
                endif()
            endif()
        endforeach()
    endforeach()
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pellix-test-paths.txt CONTENT "${lines}")
endfunction()

# Called once at the end of the top-level list in the AddressSanitizer trees: every shared library
# and module links cmake/TlsBlockAlignment.cpp, so that no thread-local block a module allocates
# when it is loaded at run time starts 16 bytes into a page (the source says why).
function(pellix_align_module_tls)
    if(NOT PELLIX_ADDRESS_SANITIZED)
        return()
    endif()
    pellix_collect_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
            target_sources(${target} PRIVATE ${PELLIX_CMAKE_DIR}/TlsBlockAlignment.cpp)
        endif()
    endforeach()
endfunction()

# Called once at the end of the top-level list: targets that build every test program
# (all_tests) and every fuzz target (all_fuzzers).
function(pellix_finish_test_groups)
    pellix_move_test_paths()
    get_property(tests GLOBAL PROPERTY PELLIX_TEST_TARGETS)
    add_custom_target(all_tests DEPENDS ${tests})
    get_property(fuzzers GLOBAL PROPERTY PELLIX_FUZZ_TARGETS)
    add_custom_target(all_fuzzers DEPENDS ${fuzzers})
endfunction()
