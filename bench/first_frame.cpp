// Preloaded into a program by bench/run-all.sh: notes the wall-clock time at which
// the first frame has been handed to the display, in the file FIRST_FRAME_FILE.
// Whichever way the host shows a frame (a renderer, or the window's own surface).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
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

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void SDL_RenderPresent(void* renderer) {
    static const auto next = real<void (*)(void*)>("SDL_RenderPresent");
    next(renderer);
    note_first_frame();
}

extern "C" int SDL_UpdateWindowSurface(void* window) {
    static const auto next = real<int (*)(void*)>("SDL_UpdateWindowSurface");
    const int result = next(window);
    note_first_frame();
    return result;
}

extern "C" int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int count) {
    static const auto next = real<int (*)(void*, const void*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = next(window, rects, count);
    note_first_frame();
    return result;
}
