// The host's service installer: it fills rt::platform() before the first turn, as the desktop's
// installDesktopServices does. Files come from host::folders, the device from host::device, links
// from host::linkOpener; stores (SQLite), HTTP and the network notice are the portable ones. The
// native services are the system's own bridges: AdService (interstitials; answers on the loop's
// thread), AdIdService (the advertising identifier and whether tracking is limited; answers later),
// RatingService (the store's rating sheet) and NativeExtensions (the maker's plug-in calls).
//
// The loaders: a host either links libcurl and SDL_mixer or defines their calls here, as
// src/host/desktop/CurlLoader.cpp and MixerLoader.cpp do.
