/* Renders the icon's artwork at build time: raw straight RGBA rows for the program to compile
 * in, or a PNG at a given size for the desktop's icon theme.
 *   render_icon SVG SIZE rgba OUT
 *   render_icon SVG SIZE png OUT */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: render_icon SVG SIZE rgba|png OUT\n");
        return 2;
    }
    int size = atoi(argv[2]);
    GError* error = NULL;
    GdkPixbuf* image = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (!image) {
        fprintf(stderr, "render_icon: %s\n", error->message);
        return 1;
    }
    if (strcmp(argv[3], "png") == 0) {
        if (!gdk_pixbuf_save(image, argv[4], "png", &error, NULL)) {
            fprintf(stderr, "render_icon: %s\n", error->message);
            return 1;
        }
        return 0;
    }
    if (!gdk_pixbuf_get_has_alpha(image) || gdk_pixbuf_get_width(image) != size
        || gdk_pixbuf_get_height(image) != size) {
        fprintf(stderr, "render_icon: expected a %dx%d image with alpha\n", size, size);
        return 1;
    }
    FILE* out = fopen(argv[4], "wb");
    if (!out) {
        perror(argv[4]);
        return 1;
    }
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    int stride = gdk_pixbuf_get_rowstride(image);
    for (int row = 0; row < size; ++row)
        fwrite(pixels + (size_t)row * stride, 4, (size_t)size, out);
    return fclose(out) == 0 ? 0 : 1;
}
