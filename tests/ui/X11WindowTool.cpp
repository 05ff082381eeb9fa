// Waits for a top-level window with the given title on the X display,
// prints its WM_CLASS ("WM_CLASS: <instance> <class>"), saves a picture of it
// as PNG, then asks it to close the way a window manager's close box does
// (WM_DELETE_WINDOW).
//
//   x11_window_tool <title> <picture.png> [seconds]
#include <QImage>
#include <QString>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Gives the UTF-8 bytes of _NET_WM_NAME, or an empty string when the window has no such property
// or it is of another type. WM_NAME is not consulted.
std::string Title(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes are read. The call also succeeds
    // for an absent property, hence the check of data.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Looks only at direct children of the root window, so a window that a window manager has put
// inside a frame is not found. The title must match exactly, and 0 means no match yet.
Window FindViewable(Display* display, const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // A window can exist with its title set before it is mapped; XGetImage later needs it
        // viewable.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && Title(display, children[i]) == title)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

bool SavePicture(Display* display, Window window, const char* path)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    XImage* image =
        XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    // Takes each pixel value as 0xRRGGBB and fills in the alpha byte: 0x336699 becomes 0xff336699.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            picture.setPixel(x, y, QRgb(XGetPixel(image, x, y) | 0xff000000u));
    XDestroyImage(image);
    return picture.save(QString::fromLocal8Bit(path), "PNG");
}

// A window without the property prints nothing, and that does not fail the run.
void PrintClass(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return;
    std::printf("WM_CLASS: %s %s\n", hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
    // Stdout to a pipe is buffered in full, so the flush lets a reader have the line at once.
    std::fflush(stdout);
    XFree(hint.res_name);
    XFree(hint.res_class);
}

void AskToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the payload is read as the longs in data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

// Exits with 2 on wrong usage, with 1 when no window or no picture was had, and otherwise with 0,
// without waiting to see whether the window closes.
int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <title> <picture.png> [seconds]\n", argv[0]);
        return 2;
    }
    // Text that is not a number gives 0 here, and then the loop below does not search at all.
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    Display* display = nullptr;
    Window window = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!window && std::chrono::steady_clock::now() < deadline) {
        // Opened inside the loop, so the X server may still be starting; once open, the connection
        // is kept.
        if (!display)
            display = XOpenDisplay(nullptr);
        if (display)
            window = FindViewable(display, argv[1]);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!window) {
        std::fprintf(stderr, "no window titled \"%s\" appeared\n", argv[1]);
        return 1;
    }
    // Give the program a moment to paint what it just mapped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The class and the picture come before the close request, since the window may be gone after
    // it.
    PrintClass(display, window);
    const bool saved = SavePicture(display, window, argv[2]);
    AskToClose(display, window);
    XCloseDisplay(display);
    // Checked only now, so the program is asked to close even when the picture failed.
    if (!saved) {
        std::fprintf(stderr, "could not save a picture of the window\n");
        return 1;
    }
    return 0;
}
