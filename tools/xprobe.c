/* Looks at an X display from outside a program, as a person or a window manager would.
 *   xprobe wait TITLE SECONDS      print the id of the first mapped top-level window so titled
 *   xprobe close WINDOW            ask it to close, as a window manager does (WM_DELETE_WINDOW)
 *   xprobe icons WINDOW            print the sizes in its _NET_WM_ICON, one "WxH" a line
 *   xprobe hints WINDOW            print "min W H" and "size W H" from its normal hints and geometry
 *   xprobe shot OUT.png [WINDOW]   save a screenshot of the window, or of the whole screen
 *   xprobe watch TITLE X Y SECONDS print "ready", then "map NS" when the window is mapped, then
 *                                  "pixel NS RRGGBB" each time its pixel at X,Y changes colour
 *                                  (NS: CLOCK_MONOTONIC nanoseconds); ends after SECONDS or
 *                                  when the window goes
 * Exit 0 on success, 1 when the window is not found in time or the request fails. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int ignore_errors(Display* display, XErrorEvent* event)
{
    (void)display;
    (void)event;
    return 0;
}

static int titled(Display* display, Window window, const char* title)
{
    int found = 0;
    XTextProperty text;
    if (XGetWMName(display, window, &text) && text.value) {
        found = strcmp((const char*)text.value, title) == 0;
        XFree(text.value);
    }
    return found;
}

static Window find_mapped(Display* display, const char* title)
{
    Window root_return, parent, *children = NULL;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && titled(display, children[i], title))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void pause_ms(long ms)
{
    struct timespec pause = { 0, ms * 1000 * 1000 };
    nanosleep(&pause, NULL);
}

/* The pixel as 0xRRGGBB, or -1 when the window cannot be read (gone or unmapped). A 24-bit
 * TrueColor screen keeps the three channels in the low 24 bits of the pixel value. */
static long read_pixel(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    long pixel = (long)(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}

/* One pixel read is one round trip to the X server: polling every millisecond keeps each time
 * within about 1 ms for a few percent of one core, the same for every program watched. */
static int watch(Display* display, const char* title, int x, int y, double seconds)
{
    long long deadline = now_ns() + (long long)(seconds * 1e9);
    printf("ready\n");
    fflush(stdout);
    Window window = 0;
    while (!(window = find_mapped(display, title))) {
        if (now_ns() >= deadline)
            return 1;
        pause_ms(1);
    }
    printf("map %lld\n", now_ns());
    fflush(stdout);
    long last = -2;
    while (now_ns() < deadline) {
        long pixel = read_pixel(display, window, x, y);
        if (pixel == -1 && last != -2)
            return 0;
        if (pixel != last && pixel != -1) {
            printf("pixel %lld %06lx\n", now_ns(), pixel);
            fflush(stdout);
            last = pixel;
        }
        pause_ms(1);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: xprobe wait|close|icons|hints|shot|watch ...\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xprobe: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    const char* verb = argv[1];
    Window window = strcmp(verb, "wait") && strcmp(verb, "shot") && strcmp(verb, "watch") ? strtoul(argv[2], NULL, 0) : 0;

    if (!strcmp(verb, "watch") && argc == 6)
        return watch(display, argv[2], atoi(argv[3]), atoi(argv[4]), atof(argv[5]));
    if (!strcmp(verb, "wait") && argc == 4) {
        long long deadline = now_ns() + (long long)(atof(argv[3]) * 1e9);
        while (!(window = find_mapped(display, argv[2]))) {
            if (now_ns() >= deadline)
                return 1;
            pause_ms(20);
        }
        printf("0x%lx\n", window);
        return 0;
    }
    if (!strcmp(verb, "close")) {
        XEvent event = { 0 };
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        int sent = XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
        return sent ? 0 : 1;
    }
    if (!strcmp(verb, "icons")) {
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = NULL;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 24, False,
                XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success || !data)
            return 1;
        unsigned long* values = (unsigned long*)data;
        for (unsigned long at = 0; at + 2 <= count;) {
            unsigned long width = values[at], height = values[at + 1];
            printf("%lux%lu\n", width, height);
            at += 2 + width * height;
        }
        XFree(data);
        return 0;
    }
    if (!strcmp(verb, "hints")) {
        XSizeHints hints;
        long supplied;
        XWindowAttributes attributes;
        if (!XGetWMNormalHints(display, window, &hints, &supplied) || !XGetWindowAttributes(display, window, &attributes))
            return 1;
        if (hints.flags & PMinSize)
            printf("min %d %d\n", hints.min_width, hints.min_height);
        printf("size %d %d\n", attributes.width, attributes.height);
        return 0;
    }
    if (!strcmp(verb, "shot")) {
        gdk_init(&argc, &argv);
        GdkWindow* target = argc > 3
            ? gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), strtoul(argv[3], NULL, 0))
            : gdk_get_default_root_window();
        if (!target)
            return 1;
        GdkPixbuf* image = gdk_pixbuf_get_from_window(target, 0, 0, gdk_window_get_width(target), gdk_window_get_height(target));
        return image && gdk_pixbuf_save(image, argv[2], "png", NULL, NULL) ? 0 : 1;
    }
    fprintf(stderr, "xprobe: unknown request %s\n", verb);
    return 2;
}
