// Preloaded into a program by bench/run-all.sh: notes the wall-clock time at which
// the first frame has been handed to the display, in the file FIRST_FRAME_FILE.
// Whichever way the host shows a frame (a renderer, or the window's own surface).
// The host opens SDL at run time and looks its functions up with dlsym, so the
// lookup is where the frame functions are wrapped.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ctime>

namespace {

void note_first_frame() {
    static bool noted = false;
    if (noted) return;
    noted = true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (const char* path = std::getenv("FIRST_FRAME_FILE"))
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
            std::fclose(file);
        }
}

using Lookup = void* (*)(void*, const char*);

Lookup real_dlsym() {
    static const Lookup lookup = [] {
        for (const char* version : {"GLIBC_2.34", "GLIBC_2.2.5"})
            if (void* found = dlvsym(RTLD_NEXT, "dlsym", version)) return reinterpret_cast<Lookup>(found);
        return Lookup{};
    }();
    return lookup;
}

void (*render_present)(void*);
int (*update_surface)(void*);
int (*update_surface_rects)(void*, const void*, int);

void wrapped_render_present(void* renderer) {
    render_present(renderer);
    note_first_frame();
}
int wrapped_update_surface(void* window) {
    const int result = update_surface(window);
    note_first_frame();
    return result;
}
int wrapped_update_surface_rects(void* window, const void* rects, int count) {
    const int result = update_surface_rects(window, rects, count);
    note_first_frame();
    return result;
}

// The wrapper for `name` with the real function kept in `real`; null for any other name.
template <typename F>
void* wrap(const char* name, const char* wanted, void* found, F& real, F wrapper) {
    if (!found || std::strcmp(name, wanted) != 0) return nullptr;
    real = reinterpret_cast<F>(found);
    return reinterpret_cast<void*>(wrapper);
}

}  // namespace

extern "C" void* dlsym(void* handle, const char* name) noexcept {
    const Lookup lookup = real_dlsym();
    if (!lookup) return nullptr;
    void* found = lookup(handle, name);
    if (void* w = wrap(name, "SDL_RenderPresent", found, render_present, wrapped_render_present)) return w;
    if (void* w = wrap(name, "SDL_UpdateWindowSurface", found, update_surface, wrapped_update_surface)) return w;
    if (void* w = wrap(name, "SDL_UpdateWindowSurfaceRects", found, update_surface_rects, wrapped_update_surface_rects))
        return w;
    return found;
}
