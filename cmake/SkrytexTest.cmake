# skrytex_add_test(<name> SOURCES <files...> LIBS <targets...> [WIDGETS] [TIMEOUT <s>])
# One Qt Test executable per area. Every test runs offscreen; the test command of the
# README provides the private D-Bus session, keyring and throw-away HOME around ctest.
function(skrytex_add_test name)
    cmake_parse_arguments(T "WIDGETS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE skrytex_flags skrytex_testsupport Qt6::Test ${T_LIBS})
    # The test code itself needs no -O2 and full debug information (the libraries under test keep
    # theirs): a third less compile time for the largest part of the build.
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SKRYTEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
