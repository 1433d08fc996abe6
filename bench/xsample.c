/* Watches one window from outside, as the person in front of the screen sees it.
 *
 *   xsample TITLE X Y SECONDS
 *
 * Prints "ready" once it watches, then "map NS" when a top-level window with that title is
 * mapped, then "pixel NS RRGGBB" every time the pixel at X,Y of that window changes colour.
 * NS is CLOCK_MONOTONIC in nanoseconds, the clock the benchmark and Node.js's hrtime use too.
 * It ends after SECONDS, or earlier when the window goes away; the caller usually stops it first.
 *
 * One pixel read costs one round trip to the X server. Polling every millisecond keeps the error
 * of each time under about 1 ms while taking a few percent of one core, the same for every
 * program it watches. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void pause_1ms(void)
{
    struct timespec pause = { 0, 1000 * 1000 };
    nanosleep(&pause, NULL);
}

/* A window may vanish between two requests; that is not an error here. */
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
    Window root, parent, *children = NULL;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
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

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: xsample TITLE X Y SECONDS\n");
        return 2;
    }
    const char* title = argv[1];
    int x = atoi(argv[2]), y = atoi(argv[3]);
    long long deadline = now_ns() + (long long)(atof(argv[4]) * 1e9);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xsample: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    printf("ready\n");
    fflush(stdout);

    Window window = 0;
    while (!(window = find_mapped(display, title))) {
        if (now_ns() >= deadline)
            return 1;
        pause_1ms();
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
        pause_1ms();
    }
    return 0;
}
