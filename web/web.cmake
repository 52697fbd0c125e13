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
