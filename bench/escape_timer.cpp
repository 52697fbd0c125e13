// Used by bench/run-all.sh: types ESC into the X display through the XTEST
// extension, as xdotool does, and tells how many milliseconds pass until process
// PID has ended. Connecting and looking up the key happen before the clock
// starts, so the figure is the program's alone.
//   escape_timer PID
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: escape_timer PID\n");
        return 2;
    }
    const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
    // libXtst is there at run time (SDL's X11 needs it); its headers need not be.
    void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
    using FakeKey = int (*)(Display*, unsigned, Bool, unsigned long);
    using QueryExtension = Bool (*)(Display*, int*, int*, int*, int*);
    const auto fake_key = xtest ? reinterpret_cast<FakeKey>(dlsym(xtest, "XTestFakeKeyEvent")) : nullptr;
    const auto query = xtest ? reinterpret_cast<QueryExtension>(dlsym(xtest, "XTestQueryExtension")) : nullptr;
    Display* display = XOpenDisplay(nullptr);
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // The extension asked for before the clock starts: its first use otherwise
    // waits on round trips to the server (the extension's number, its version)
    // that would count as the program's.
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!fake_key || !query || !display || process < 0 || !query(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "escape_timer: %s\n", !fake_key || !query ? "no XTEST (libXtst.so.6)" : !display ? "no X display" : process < 0 ? "no such process" : "the X server has no XTEST");
        return 2;
    }
    const unsigned escape = XKeysymToKeycode(display, XK_Escape);
    const auto start = std::chrono::steady_clock::now();
    fake_key(display, escape, True, CurrentTime);
    XFlush(display);
    pollfd ended{process, POLLIN, 0};
    const int ready = poll(&ended, 1, 5000);
    const auto end = std::chrono::steady_clock::now();
    fake_key(display, escape, False, CurrentTime);
    XCloseDisplay(display);
    if (ready != 1) {
        std::fprintf(stderr, "escape_timer: the process did not end within 5 s\n");
        return 1;
    }
    std::printf("%.2f\n", std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}
