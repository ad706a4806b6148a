# Checked builds, each in a build folder of its own:
#
#   SKRYTEX_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer over the program and
#                        its whole test suite (gcc or clang). scripts/sanitize.sh runs it.
#   SKRYTEX_FUZZ=ON      libFuzzer targets in fuzz/, with both sanitizers (clang only).
#                        scripts/fuzz.sh runs them. Other builds replay their inputs as tests.
#                        SKRYTEX_FUZZ_SANITIZERS=undefined leaves AddressSanitizer out, for
#                        long campaigns of a target whose speed it halves (fuzz_json throws
#                        on most lookups, and every throw costs AddressSanitizer a system call).
#
# Every report ends the process with an error, so a test or a fuzz run fails on the first one.
option(SKRYTEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SKRYTEX_FUZZ "Build the libFuzzer targets (clang), with both sanitizers" OFF)
set(SKRYTEX_FUZZ_SANITIZERS "address,undefined" CACHE STRING "The sanitizers of a fuzz build")

if(SKRYTEX_SANITIZE OR SKRYTEX_FUZZ)
    set(skrytex_sanitizers address,undefined)
    if(SKRYTEX_FUZZ)
        if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            message(FATAL_ERROR "SKRYTEX_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
        endif()
        # Coverage feedback everywhere; only the fuzz targets link libFuzzer's main.
        set(skrytex_sanitizers fuzzer-no-link,${SKRYTEX_FUZZ_SANITIZERS})
    endif()
    add_compile_options(-fsanitize=${skrytex_sanitizers} -fno-sanitize-recover=undefined -fno-omit-frame-pointer
        -g${SKRYTEX_DEBUG_LEVEL})
    if(SKRYTEX_SANITIZE)
        # Complete stack traces in the reports, at a speed the suite's time-outs allow.
        add_compile_options(-O1 -fno-optimize-sibling-calls)
    endif()
    add_link_options(-fsanitize=${skrytex_sanitizers} -fno-sanitize-recover=undefined)
    # Bounds checks of the standard containers; Qt's own checks come with a Debug build.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

# The fuzz targets: libFuzzer executables in a fuzz build, replayers of their seeds and past
# findings (a test each) in every other. After src/ has defined the libraries they link.
if(SKRYTEX_TESTS OR SKRYTEX_FUZZ)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
endif()
