// Makes, at build time, the rasters start-up would otherwise make on a first launch: each art named
// on the command line at a size in pixels, rasterised by the stage renderer itself and kept in the
// folder the program reads its shipped rasters from (the raster cache's files, checked on every read).
//   cupcake-rasters ART_DIR OUT_DIR ART_ID=WxH...
#include <cstdio>
#include <string>

#include "backend/sdl/Backend.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "cupcake-rasters: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: cupcake-rasters ART_DIR OUT_DIR ART_ID=WxH...");
    const std::string artDir = argv[1], outDir = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        int w = 0, h = 0;
        char end = 0;
        if (eq == std::string::npos || std::sscanf(a.c_str() + eq + 1, "%dx%d%c", &w, &h, &end) != 2 || w < 1 ||
            h < 1 || w > 8192 || h > 8192)
            return fail("not ART_ID=WxH: " + a);
        const std::string id = a.substr(0, eq);
        const std::string svg = rt::readFileBytes(artDir + "/" + id + ".svg", rt::ClipLibrary::MAX_ART_BYTES).value_or("");
        auto [aw, ah] = rt::ClipLibrary::svgDeclaredSize(std::string_view(svg).substr(0, 4096));
        if (!(aw > 0 && ah > 0)) return fail(id + ".svg is missing or declares no size");
        if (!rt::sdl::keepArtRaster(artDir, outDir, id, aw, ah, w, h)) return fail("cannot rasterise " + id);
    }
    return 0;
}
