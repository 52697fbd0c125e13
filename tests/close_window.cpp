// Closing a window as a window manager does when its close button is pressed:
// a WM_DELETE_WINDOW message. Apart from the window tests, whose own names
// (Screen among them) Xlib's header would take.
#include <X11/Xlib.h>

#include <string>

bool ask_to_close(const std::string& display_name, const std::string& window) {
    Display* x = XOpenDisplay(display_name.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(x);
    return sent;
}

// Destroying a window from another client, as a misbehaving program might.
bool destroy_window(const std::string& display_name, const std::string& window) {
    Display* x = XOpenDisplay(display_name.c_str());
    if (!x) return false;
    XDestroyWindow(x, std::stoul(window));
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}
