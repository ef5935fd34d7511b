// SDL_mixer, and the twenty-odd codec and synthesiser libraries behind it, are opened when sound is
// first used instead of at start: a headless run or --help never loads them. These are the functions
// the sound system calls; each forwards to the library, or fails as SDL_mixer fails when it cannot
// be opened (the sound system then stays silent).
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <dlfcn.h>

#include <string>

namespace {

struct Mixer {
    decltype(&::Mix_OpenAudio) openAudio = nullptr;
    decltype(&::Mix_AllocateChannels) allocateChannels = nullptr;
    decltype(&::Mix_CloseAudio) closeAudio = nullptr;
    decltype(&::Mix_LoadWAV) loadWav = nullptr;
    decltype(&::Mix_FreeChunk) freeChunk = nullptr;
    decltype(&::Mix_PlayChannel) playChannel = nullptr;
    decltype(&::Mix_HaltChannel) haltChannel = nullptr;
    decltype(&::Mix_Playing) playing = nullptr;
    decltype(&::Mix_SetPanning) setPanning = nullptr;
    decltype(&::Mix_Volume) volume = nullptr;
    std::string error;
    bool ok = false;
};

template <class F>
bool resolve(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

const Mixer& mixer() {
    static const Mixer m = [] {
        Mixer x;
        void* lib = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            x.error = std::string("SDL_mixer cannot be opened: ") + (e ? e : "unknown error");
            return x;
        }
        x.ok = resolve(lib, "Mix_OpenAudio", x.openAudio) && resolve(lib, "Mix_AllocateChannels", x.allocateChannels) &&
               resolve(lib, "Mix_CloseAudio", x.closeAudio) && resolve(lib, "Mix_LoadWAV", x.loadWav) &&
               resolve(lib, "Mix_FreeChunk", x.freeChunk) && resolve(lib, "Mix_PlayChannel", x.playChannel) &&
               resolve(lib, "Mix_HaltChannel", x.haltChannel) && resolve(lib, "Mix_Playing", x.playing) &&
               resolve(lib, "Mix_SetPanning", x.setPanning) && resolve(lib, "Mix_Volume", x.volume);
        if (!x.ok) x.error = "SDL_mixer lacks a function the sound system needs";
        return x;
    }();
    return m;
}

// The library could not be opened: what a call reports.
int failed() {
    SDL_SetError("%s", mixer().error.c_str());
    return -1;
}

}  // namespace

extern "C" {

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize) {
    return mixer().ok ? mixer().openAudio(frequency, format, channels, chunksize) : failed();
}
int Mix_AllocateChannels(int numchans) { return mixer().ok ? mixer().allocateChannels(numchans) : 0; }
void Mix_CloseAudio(void) {
    if (mixer().ok) mixer().closeAudio();
}
Mix_Chunk* Mix_LoadWAV(const char* file) {
    if (mixer().ok) return mixer().loadWav(file);
    failed();
    return nullptr;
}
void Mix_FreeChunk(Mix_Chunk* chunk) {
    if (mixer().ok) mixer().freeChunk(chunk);
}
int Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops) {
    return mixer().ok ? mixer().playChannel(channel, chunk, loops) : failed();
}
int Mix_HaltChannel(int channel) { return mixer().ok ? mixer().haltChannel(channel) : 0; }
int Mix_Playing(int channel) { return mixer().ok ? mixer().playing(channel) : 0; }
int Mix_SetPanning(int channel, Uint8 left, Uint8 right) {
    return mixer().ok ? mixer().setPanning(channel, left, right) : 0;
}
int Mix_Volume(int channel, int volume) { return mixer().ok ? mixer().volume(channel, volume) : 0; }

}  // extern "C"
