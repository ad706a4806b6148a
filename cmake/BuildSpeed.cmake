# What keeps the three builds (normal, sanitizer, fuzz) within CI's time on two cores. None of it
# changes what is compiled or checked.
#
#   SKRYTEX_CCACHE   compile through ccache (on when it is installed). The cache is shared by every
#                    clone and build folder of the project on this machine: paths below the source
#                    folder are hashed relative to it and the build folder is not hashed, so a fresh
#                    clone elsewhere reuses what an earlier clone compiled. Debug information of a
#                    reused object names the folder it was first compiled in.
#   SKRYTEX_LINKER   the linker: mold where it is installed (the suite links some seventy
#                    executables; mold links each in a fraction of the time of GNU ld), else the
#                    compiler's default. "default" keeps the compiler's choice.
#   SKRYTEX_DEBUG_LEVEL
#                    -g level of the sanitizer and fuzz builds: 1 (line tables only) is all their
#                    reports print, and compiles and links much faster than full information.

find_program(SKRYTEX_CCACHE_PROGRAM ccache)
if(SKRYTEX_CCACHE_PROGRAM)
    option(SKRYTEX_CCACHE "Compile through ccache, shared across clones" ON)
else()
    option(SKRYTEX_CCACHE "Compile through ccache, shared across clones" OFF)
endif()
if(SKRYTEX_CCACHE AND SKRYTEX_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # The settings travel with each call, so no user's ccache configuration is changed.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        /usr/bin/env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime ${SKRYTEX_CCACHE_PROGRAM})
endif()

find_program(SKRYTEX_MOLD_PROGRAM mold)
if(SKRYTEX_MOLD_PROGRAM)
    set(SKRYTEX_LINKER mold CACHE STRING "Linker: mold, lld or default")
else()
    set(SKRYTEX_LINKER default CACHE STRING "Linker: mold, lld or default")
endif()
if(NOT SKRYTEX_LINKER STREQUAL "default")
    add_link_options(-fuse-ld=${SKRYTEX_LINKER})
endif()

set(SKRYTEX_DEBUG_LEVEL 1 CACHE STRING "-g level of the sanitizer and fuzz builds")

