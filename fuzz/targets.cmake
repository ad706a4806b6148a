# libFuzzer targets, built only with SKRYTEX_FUZZ=ON (cmake/Sanitizers.cmake includes this file
# once src/ is configured). Each target has a seed corpus in corpus/<name>/, the inputs of past
# findings in regressions/<name>/ and, where it helps, a dictionary in dict/; the executables
# go to <build>/fuzz/. scripts/fuzz.sh runs them.
set(skrytex_fuzz_targets
    fuzz_answers
    fuzz_attachments
    fuzz_folders
    fuzz_json
    fuzz_message
    fuzz_mime
    fuzz_messagelist
    fuzz_routines
    fuzz_smtp
    fuzz_sntp
    fuzz_warsawtime)

foreach(name ${skrytex_fuzz_targets})
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE skrytex_flags skrytex_core Qt6::Test)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    # Every input of the seeds and of the findings passes: the quick check of a fuzz build.
    set(inputs ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/regressions/${name})
        list(APPEND inputs ${CMAKE_CURRENT_LIST_DIR}/regressions/${name})
    endif()
    add_test(NAME ${name}_inputs COMMAND ${name} -runs=0 ${inputs})
endforeach()
