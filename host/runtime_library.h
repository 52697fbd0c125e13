// Shared libraries opened at run time, only when what needs them is wanted: SDL2
// for the window, libchafa and libsixel for the terminal, giflib for recordings.
// Their headers give the types; each library's functions, listed once, are
// looked up here.
#pragma once

#include <functional>
#include <string>

// A library's table of functions is a struct of these, one for each name of
// its list; a lookup finds each into `found`, a table being filled.
#define HOST_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define HOST_FIND_FUNCTION(name) symbols.find(#name, found.name);

namespace host {

// An opened library's functions, looked up by name: one that is missing makes
// the whole lookup fail, with its name in `error`.
struct Symbols {
    void* library;
    const char* what;   // the library, as messages name it
    std::string& error;
    bool complete = true;

    template <typename Function>
    void find(const char* name, Function& function) {
        function = reinterpret_cast<Function>(look_up(name));
    }
    void* look_up(const char* name);
};

// Opens `file` (once: a library already in `library` is kept) and looks its
// functions up with `find_all`. False with the reason when the library is not
// installed (`missing`, then the loader's words) or lacks a function.
bool open_runtime_library(void*& library, const char* file, const char* what, const std::string& missing,
                          const std::function<void(Symbols&)>& find_all, std::string& error);

}  // namespace host
