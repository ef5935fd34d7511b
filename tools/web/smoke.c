// Proves the web build's libraries: SDL2 draws into the page's canvas, SDL_image decodes an SVG
// and a PNG, SDL_ttf shapes text with HarfBuzz. Prints one line the browser test reads.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <emscripten.h>
#include <stdio.h>

static SDL_Renderer* renderer;

// Gives the number of pixels in the rectangle that differ from the clear colour, so 0 means
// nothing visible landed there. A failed read also gives 0.
static int countNotBackground(int x, int y, int w, int h) {
    SDL_Rect r = {x, y, w, h};
    Uint32* px = SDL_malloc((size_t)w * h * 4);
    int n = 0;
    // The mask drops alpha, leaving RGB to compare with the background.
    if (SDL_RenderReadPixels(renderer, &r, SDL_PIXELFORMAT_ARGB8888, px, w * 4) == 0)
        for (int i = 0; i < w * h; i++)
            if ((px[i] & 0xffffff) != 0xfff3e6) n++;
    SDL_free(px);
    return n;
}

int main(void) {
    // IMG_Init returns a mask of loaded formats, not a zero-on-success code, hence the bit test.
    // JPG is requested but only PNG is required.
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0 || !(IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG) & IMG_INIT_PNG)) {
        printf("smoke failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* win = SDL_CreateWindow("smoke", 0, 0, 640, 360, 0);
    renderer = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    // Must stay equal to 0xfff3e6 in countNotBackground, or untouched pixels would count as drawn.
    SDL_SetRenderDrawColor(renderer, 0xff, 0xf3, 0xe6, 0xff);
    SDL_RenderClear(renderer);

    SDL_Surface* svg = IMG_Load("/smoke/picture.svg");
    TTF_Font* font = TTF_OpenFont("/smoke/font.ttf", 40);
    if (!svg || !font) {
        printf("smoke failed: %s\n", SDL_GetError());
        return 1;
    }
    TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
    SDL_Texture* pic = SDL_CreateTextureFromSurface(renderer, svg);
    // Fixes the width at 300 and scales the height to match: a 200x100 picture becomes 300x150. A
    // zero width divides by 1 instead.
    SDL_Rect dst = {20, 20, 300, 300 * svg->h / (svg->w ? svg->w : 1)};
    SDL_RenderCopy(renderer, pic, NULL, &dst);

    SDL_Color ink = {0x5b, 0x3a, 0x29, 0xff};
    SDL_Surface* text = TTF_RenderUTF8_Blended(font, "Cupcake Shop", ink);
    SDL_Texture* tt = SDL_CreateTextureFromSurface(renderer, text);
    SDL_Rect tr = {340, 150, text->w, text->h};
    SDL_RenderCopy(renderer, tt, NULL, &tr);

    // A PNG written and read back through libpng and zlib.
    if (IMG_SavePNG(text, "/tmp/text.png") != 0) {
        printf("smoke failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* back = IMG_Load("/tmp/text.png");
    // Compares dimensions, not pixels. A failed load short-circuits to 0 and is reported as png=0
    // rather than ending the run.
    int pngOk = back && back->w == text->w && back->h == text->h;

    // Counting comes before the present because SDL treats the back buffer as invalid afterwards.
    int picturePixels = countNotBackground(dst.x, dst.y, dst.w, dst.h);
    int textPixels = countNotBackground(tr.x, tr.y, tr.w, tr.h);
    SDL_RenderPresent(renderer);
    printf("smoke drawn: picture=%d text=%d png=%d sdl=%d.%d.%d\n", picturePixels, textPixels, pngOk,
           SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);
    return 0;
}
