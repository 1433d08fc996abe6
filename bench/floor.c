/* The floor: the least that any GTK 3 + WebKitGTK 4.1 shell pays on this machine to show the
 * shell page. One window, 1440 x 980 and titled "Quorvin", with one web view on the page, and
 * nothing else: no bridge, no icon, no runtime.
 *
 *   floor PAGE.html
 *
 * The page is read once and served from memory through a custom scheme (floor://localhost/),
 * which is how the program serves its built-in page, so the two differ only in what the program
 * adds. When the web view asks for the page, one line "request NS" (CLOCK_MONOTONIC nanoseconds)
 * goes to standard output: the one moment a benchmark cannot see from outside. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static GBytes* page;

static void request_cb(WebKitURISchemeRequest* request, gpointer data)
{
    (void)data;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("request %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fflush(stdout);

    GInputStream* stream = g_memory_input_stream_new_from_bytes(page);
    webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(page), "text/html");
    g_object_unref(stream);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: floor PAGE.html\n");
        return 2;
    }
    gchar* text = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(argv[1], &text, &size, &error)) {
        fprintf(stderr, "floor: %s\n", error->message);
        return 1;
    }
    page = g_bytes_new_take(text, size);

    gtk_init(NULL, NULL);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", request_cb, NULL, NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvin");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 980);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
    gtk_widget_show_all(window);

    gtk_main();
    g_bytes_unref(page);
    return 0;
}
