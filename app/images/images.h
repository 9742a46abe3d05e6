// The window's two pictures, compiled into the program from icon.png and logo.png, and
// their forms for a screen at scale 2 from icon_2x.png and logo_2x.png (the sources are
// generated at build time by embed.cmake).
#pragma once

// The window icon: a PNG file of 32 x 32 pixels, 8-bit RGBA.
extern const unsigned char icon_png[];
extern const unsigned int icon_png_len;
// 64 x 64.
extern const unsigned char icon_2x_png[];
extern const unsigned int icon_2x_png_len;

// The logo at the top of the right column: a PNG file of 80 x 94 pixels, 8-bit RGBA,
// transparent around the picture.
extern const unsigned char logo_png[];
extern const unsigned int logo_png_len;
// 160 x 188.
extern const unsigned char logo_2x_png[];
extern const unsigned int logo_2x_png_len;
