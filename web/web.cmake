# giflib, for recordings on the page: Debian's source package, fetched once into
# the build folder (web/fetch-giflib.sh), its encoder built with the programs.
# Made before the settings below, which are the C++ code's.
set(GIFLIB_SOURCE ${CMAKE_BINARY_DIR}/giflib)
if(NOT EXISTS ${GIFLIB_SOURCE}/egif_lib.c)
  execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/web/fetch-giflib.sh ${GIFLIB_SOURCE} RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "giflib's source could not be fetched with apt-get source (see above): "
                        "the page's recordings are made by it (dpkg-dev and a network are needed)")
  endif()
endif()
enable_language(C)
add_library(gif STATIC ${GIFLIB_SOURCE}/egif_lib.c ${GIFLIB_SOURCE}/gif_err.c ${GIFLIB_SOURCE}/gifalloc.c
                       ${GIFLIB_SOURCE}/gif_hash.c ${GIFLIB_SOURCE}/openbsd-reallocarray.c)
target_include_directories(gif SYSTEM PUBLIC ${GIFLIB_SOURCE})
target_compile_options(gif PRIVATE -w)

# Settings every target of the web build shares. host::Exit is a C++ exception:
# emscripten's JavaScript exceptions, since wasm exceptions and ASYNCIFY together
# crash its optimiser.
set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
set(BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Until the C++ library has them: <source_location> and std::bit_cast.
include_directories(SYSTEM ${PROJECT_SOURCE_DIR}/web/compat)
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/web/compat/bit_cast.h")

