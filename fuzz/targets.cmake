# libFuzzer targets (with SKRYTEX_FUZZ=ON), or replayers of their inputs in every other build;
# cmake/Sanitizers.cmake includes this file once src/ is configured. Each target has a seed
# corpus in corpus/<name>/, the inputs of past findings in regressions/<name>/ and, where it
# helps, a dictionary in dict/; the executables go to <build>/fuzz/. scripts/fuzz.sh runs them.
set(skrytex_fuzz_targets
    fuzz_answers
    fuzz_attachments
    fuzz_evidences
    fuzz_folders
    fuzz_json
    fuzz_message
    fuzz_mime
    fuzz_messagelist
    fuzz_routines
    fuzz_smtp
    fuzz_smtpreply
    fuzz_sntp
    fuzz_warsawtime)

if(NOT SKRYTEX_FUZZ)
    # The replayers' main, compiled once for all of them.
    add_library(skrytex_fuzz_replay STATIC ${CMAKE_CURRENT_LIST_DIR}/ReplayMain.cpp)
    target_link_libraries(skrytex_fuzz_replay PRIVATE skrytex_flags Qt6::Core)
endif()

foreach(name ${skrytex_fuzz_targets})
    set(inputs ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/regressions/${name})
        list(APPEND inputs ${CMAKE_CURRENT_LIST_DIR}/regressions/${name})
    endif()
    if(SKRYTEX_FUZZ)
        add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_test(NAME ${name}_inputs COMMAND ${name} -runs=0 ${inputs})
    else()
        # Without libFuzzer: the seeds and the inputs of past findings are replayed as a test
        # of the normal (and the sanitizer) suite.
        add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
        target_link_libraries(${name} PRIVATE skrytex_fuzz_replay)
        add_test(NAME ${name}_inputs COMMAND ${name} ${inputs})
        set_tests_properties(${name}_inputs PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    target_link_libraries(${name} PRIVATE skrytex_flags skrytex_core Qt6::Test)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
