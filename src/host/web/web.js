// The page around the game: loads the program, keeps the canvas on the stage's stretch rule, turns
// the page's lifecycle, back gesture and first touch into the app's, and runs a play script named
// in the address (?script=URL&settings=URL&seed=N), showing its outcome as the page's title.
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var canvas = document.getElementById("canvas");
  var status = document.getElementById("status");
  var DESIGN_W = 1280, DESIGN_H = 768;
  var started = performance.now();

  function say(line) {
    if (status) status.textContent = line;
  }

  // Landscape fills the window (the stage stretches without keeping proportions, as on a phone);
  // portrait shows the landscape game letterboxed across the width, never cut.
  function layout() {
    var w = window.innerWidth, h = window.innerHeight;
    var cw = w, ch = h;
    if (h > w) ch = Math.round(w * DESIGN_H / DESIGN_W);
    canvas.style.width = cw + "px";
    canvas.style.height = ch + "px";
    // After SDL's own resize handling: in portrait the game draws at its design size and the page
    // scales the canvas down whole (SDL's sizing to the small letterboxed box cut the picture).
    var size = h > w ? [DESIGN_W, DESIGN_H] : [cw, ch];
    setTimeout(function () { call("web_resize", size[0], size[1]); }, 0);
  }
  window.addEventListener("resize", layout);
  window.addEventListener("orientationchange", function () { setTimeout(layout, 50); });
  if (screen.orientation) screen.orientation.addEventListener("change", layout);

  function call(name) {
    var f = Module.calledRun && Module["_" + name];
    if (f) f.apply(null, Array.prototype.slice.call(arguments, 1));
  }

  // The phone's back gesture: an entry is kept on top of the history; going back to ours is the
  // back key, and the entry is put back.
  history.replaceState({ cupcake: "base" }, "");
  history.pushState({ cupcake: "top" }, "");
  window.addEventListener("popstate", function () {
    history.pushState({ cupcake: "top" }, "");
    call("web_key", 0);
  });

  // The app leaves the front when the page is hidden or put away, and comes back when shown.
  document.addEventListener("visibilitychange", function () {
    call("web_lifecycle", document.visibilityState === "visible" ? 1 : 0);
  });
  window.addEventListener("pagehide", function () { call("web_lifecycle", 0); });
  window.addEventListener("pageshow", function (e) { if (e.persisted) call("web_lifecycle", 1); });

  // Browsers let sound start only after a gesture: the first one wakes the audio.
  function wakeAudio() {
    var sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state !== "running") sdl.audioContext.resume();
    call("web_gesture");
  }
  ["pointerdown", "touchend", "keydown", "mousedown"].forEach(function (t) {
    window.addEventListener(t, wakeAudio, { capture: true, passive: true });
  });

  function fetchText(url) {
    return fetch(url, { cache: "no-store" }).then(function (r) {
      if (!r.ok) throw new Error(url + ": HTTP status " + r.status);
      return r.text();
    });
  }

  // Settings: the address's, else the ones served beside the page (the local services write them),
  // else the program's built-in ones.
  var settingsUrl = params.get("settings") || "settings.json";
  var scriptUrl = params.get("script");
  var seed = params.get("seed");
  var inputs = Promise.all([
    fetchText(settingsUrl).catch(function (e) { if (params.get("settings")) throw e; return null; }),
    scriptUrl ? fetchText(scriptUrl) : Promise.resolve(null),
  ]);

  var args = ["--assets", "/assets", "--data-dir", "/persist"];
  var Module = (window.Module = {
    canvas: canvas,
    noInitialRun: true,
    print: function (t) { console.log(t); },
    printErr: function (t) { console.log(t); },
    preRun: [function () {
      // The app's folders live in IndexedDB; the first read fills them before the program starts.
      FS.mkdir("/persist");
      FS.mount(IDBFS, {}, "/persist");
      Module.addRunDependency("persist");
      FS.syncfs(true, function (err) {
        if (err) console.log("[web] stores: IndexedDB cannot be read, starting empty: " + err);
        Module.removeRunDependency("persist");
      });
    }],
    onRuntimeInitialized: function () {
      inputs.then(function (got) {
        FS.mkdir("/run");
        if (got[0] !== null) {
          FS.writeFile("/run/settings.json", got[0]);
          args.push("--settings", "/run/settings.json");
        }
        if (got[1] !== null) {
          FS.writeFile("/run/script.play", got[1]);
          args.push("--script", "/run/script.play");
        }
        if (seed !== null) args.push("--seed", seed);
        if (status) status.remove();
        status = null;
        layout();
        Module.startedMs = performance.now() - started;
        Module.callMain(args);
        layout();
      }, function (e) {
        var line = "[web] cannot start: " + e.message;
        console.log(line);
        document.title = line;
        say(line);
      });
    },
    // The host reports a play script's outcome and the first frame through these.
    onOutcome: function (line) {
      document.title = line;
      console.log(line);
    },
    // A play script's screenshot, drawn by the same renderer as the desktop's, kept for the tests.
    onScreenshot: function (file) {
      var bytes = Module.FS.readFile(file), text = "";
      for (var i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      (window.cupcakeShots = window.cupcakeShots || []).push({ name: file, png: btoa(text) });
    },
    onExit: function (code) {
      var line = "[web] the app has ended (code " + code + ")";
      console.log(line);
      if (!/^script /.test(document.title)) document.title = line;
    },
    onFirstFrame: function () {
      Module.firstFrameMs = performance.now();
    },
  });

  var s = document.createElement("script");
  s.src = "cupcake-shop.js";
  s.onerror = function () { say("The game could not be loaded."); };
  document.body.appendChild(s);
})();
