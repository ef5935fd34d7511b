// The browser side of the web host: fetch with body limits and time-outs, links, device facts and
// the stores' durability in IndexedDB. Answers go back through exported C functions; the host
// delivers them to the game on its next loop turn, never inside the call that started them.
mergeInto(LibraryManager.library, {
  $webHttp: { open: {} },

  // Starts one request. body is null for a GET, else the form-encoded fields of a POST.
  web_http_start__deps: ["$webHttp", "malloc"],
  web_http_start: function (id, urlPtr, bodyPtr, maxBytes, connectMs, totalMs) {
    var url = UTF8ToString(urlPtr);
    var body = bodyPtr ? UTF8ToString(bodyPtr) : null;
    var ctl = new AbortController();
    var req = { ctl: ctl, why: "", timedOut: false, done: false };
    webHttp.open[id] = req;
    function finish(status, flags, bytes, error) {
      if (req.done) return;
      req.done = true;
      clearTimeout(req.connectTimer);
      clearTimeout(req.totalTimer);
      delete webHttp.open[id];
      var ptr = 0, len = bytes ? bytes.length : 0;
      if (len) {
        ptr = _malloc(len);
        HEAPU8.set(bytes, ptr);
      }
      var err = stringToNewUTF8(error || "");
      Module["_web_http_done"](id, status, flags, ptr, len, err);
    }
    // flags: 1 timed out, 2 too large
    function timeout(what) {
      req.timedOut = true;
      req.why = what;
      ctl.abort();
    }
    req.connectTimer = setTimeout(function () { timeout("connection timed out after " + connectMs + " ms"); }, connectMs);
    req.totalTimer = setTimeout(function () { timeout("timed out after " + totalMs + " ms"); }, totalMs);
    var init = { method: body === null ? "GET" : "POST", signal: ctl.signal, cache: "no-store", redirect: "follow" };
    if (body !== null) {
      init.body = body;
      init.headers = { "Content-Type": "application/x-www-form-urlencoded" };
    }
    fetch(url, init).then(function (res) {
      clearTimeout(req.connectTimer);
      // As the desktop client: a redirect may lead to https only.
      if (res.redirected && !/^https:/i.test(res.url)) {
        ctl.abort();
        finish(0, 0, null, "refused: redirected to a plain http address");
        return;
      }
      var declared = Number(res.headers.get("Content-Length"));
      if (declared > maxBytes) {
        ctl.abort();
        finish(res.status, 2, null, "");
        return;
      }
      // Read as it comes and stop at the limit: a longer answer is never held whole.
      var reader = res.body ? res.body.getReader() : null;
      var chunks = [], total = 0;
      function pump() {
        if (!reader) return Promise.resolve();
        return reader.read().then(function (r) {
          if (r.done) return;
          total += r.value.length;
          if (total > maxBytes) {
            ctl.abort();
            throw { tooLarge: true };
          }
          chunks.push(r.value);
          return pump();
        });
      }
      return pump().then(function () {
        var all = new Uint8Array(total), at = 0;
        chunks.forEach(function (c) { all.set(c, at); at += c.length; });
        finish(res.status, 0, all, "");
      }, function (e) {
        if (e && e.tooLarge) finish(res.status, 2, null, "");
        else finish(res.status, req.timedOut ? 1 : 0, null, req.why || String(e && e.message || e));
      });
    }, function (e) {
      finish(0, req.timedOut ? 1 : 0, null, req.why || String(e && e.message || e));
    });
  },

  web_http_abort__deps: ["$webHttp"],
  web_http_abort: function (id) {
    var req = webHttp.open[id];
    if (!req) return;
    req.done = true;
    clearTimeout(req.connectTimer);
    clearTimeout(req.totalTimer);
    delete webHttp.open[id];
    req.ctl.abort();
  },

  web_page_origin__deps: ["$stringToNewUTF8"],
  web_page_origin: function () { return stringToNewUTF8(location.origin); },

  web_open_link: function (urlPtr) {
    var url = UTF8ToString(urlPtr);
    // The new page gets no handle on ours.
    window.open(url, "_blank", "noopener,noreferrer");
    if (Module["onLinkOpened"]) Module["onLinkOpened"](url);
    return 1;
  },

  // SDL's audio resumes its context through these; nothing else of ours names them.
  web_online__deps: ["$autoResumeAudioContext", "$dynCall"],
  web_online: function () { return navigator.onLine === false ? 0 : 1; },

  web_language__deps: ["$stringToNewUTF8"],
  web_language: function () { return stringToNewUTF8(navigator.language || "en"); },

  web_user_agent__deps: ["$stringToNewUTF8"],
  web_user_agent: function () { return stringToNewUTF8(navigator.userAgent || ""); },

  web_screen_width: function () { return Math.round((screen.width || innerWidth) * (devicePixelRatio || 1)); },
  web_screen_height: function () { return Math.round((screen.height || innerHeight) * (devicePixelRatio || 1)); },
  web_device_pixel_ratio: function () { return devicePixelRatio || 1; },

  // Writes the persisted folders to IndexedDB; the host hears the outcome through
  // web_stores_synced. One write at a time: a request during a write runs after it.
  $webSync: { busy: false, again: false },
  web_sync_stores__deps: ["$webSync"],
  web_sync_stores: function () {
    if (webSync.busy) {
      webSync.again = true;
      return;
    }
    webSync.busy = true;
    FS.syncfs(false, function (err) {
      webSync.busy = false;
      Module["_web_stores_synced"](err ? 0 : 1);
      if (webSync.again) {
        webSync.again = false;
        _web_sync_stores();
      }
    });
  },

  // Any change under the persisted folder marks the host's files changed: the file system's own
  // calls are wrapped, as every system call reaches them.
  web_watch_writes: function (rootPtr) {
    var root = UTF8ToString(rootPtr);
    function mark(path) {
      if (typeof path === "string" && (path === root || path.indexOf(root + "/") === 0)) Module["_web_files_changed"]();
    }
    function wrap(name, pathOf) {
      var inner = FS[name];
      FS[name] = function () {
        var r = inner.apply(FS, arguments);
        mark(pathOf.apply(null, arguments));
        return r;
      };
    }
    wrap("write", function (stream) { return stream && stream.path; });
    wrap("ftruncate", function (fd) { var st = FS.getStream(fd); return st && st.path; });
    wrap("truncate", function (path) { return path; });
    wrap("unlink", function (path) { return path; });
    wrap("rmdir", function (path) { return path; });
    wrap("mkdir", function (path) { return path; });
    var rename = FS.rename;
    FS.rename = function (from, to) {
      var r = rename.apply(FS, arguments);
      mark(from);
      mark(to);
      return r;
    };
  },
});
