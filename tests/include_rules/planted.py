#!/usr/bin/env python3
"""Plants one breaking include at a time in a small tree and sees the include checker fail on it,
and pass on the same tree without it."""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_includes.py")

# (file, include line, words the report must hold); None: the clean tree passes.
CASES = [
    (None, None, "keep the include rules"),
    ("src/runtime/Bad.cpp", "#include <game/GameRoot.h>", "<game/GameRoot.h>: the runtime includes nothing above it"),
    ("src/runtime/Bad.cpp", '#include "game/GameRoot.h"', "the runtime includes nothing above it"),
    ("src/game/Bad.cpp", "#include <SDL2/SDL.h>", "only src/backend and src/host include SDL"),
    ("src/privacy/Bad.cpp", "#include <curl/curl.h>", "only src/platform and src/host include curl"),
    ("src/ads/Bad.cpp", "#include <sqlite3.h>", "only src/platform and src/host include curl"),
    ("src/game/Bad.cpp", "#include <backend/sdl/Backend.h>", "only src/app reaches src/backend"),
    ("src/platform/Bad.cpp", '#include "host/desktop/DesktopServices.h"', "the platform includes only the runtime"),
    ("src/backend/sdl/Bad.cpp", '#include "host/desktop/DesktopServices.h"', "only src/app reaches src/host"),
    ("src/host/desktop/Bad.cpp", '#include "app/App.h"', "host may not include app"),
    ("src/app/Bad.cpp", '#include "host/desktop/DesktopServices.h"', "the app reaches the host only through platform/Host.h"),
    ("tools/tool/Bad.cpp", "#include <SDL2/SDL.h>", "tools/tool/Bad.cpp:1"),
]

# A tree that keeps the rules: the app reaches the host's contract and the backend, the host the
# backend, the entry point the app.
CLEAN = {
    "src/runtime/Display.h": "#include <string>\n",
    "src/game/GameRoot.h": '#include "runtime/Display.h"\n',
    "src/backend/sdl/Backend.h": "#include <SDL2/SDL.h>\n#include \"runtime/Display.h\"\n",
    "src/host/desktop/DesktopServices.h": '#include "backend/sdl/Backend.h"\n#include <curl/curl.h>\n',
    "src/host/desktop/main.cpp": '#include "app/App.h"\n',
    "src/app/App.h": '#include <game/GameRoot.h>\n#include "platform/Host.h"\n#include "backend/sdl/Backend.h"\n',
    "tools/tool/main.cpp": '#include "app/App.h"\n',
}


def run(case):
    planted, line, want = case
    with tempfile.TemporaryDirectory() as d:
        for rel, text in CLEAN.items():
            os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
            with open(os.path.join(d, rel), "w") as f:
                f.write(text)
        if planted:
            os.makedirs(os.path.dirname(os.path.join(d, planted)), exist_ok=True)
            with open(os.path.join(d, planted), "w") as f:
                f.write(line + "\n")
        r = subprocess.run([sys.executable, CHECKER, os.path.join(d, "src"), os.path.join(d, "tools")],
                           capture_output=True, text=True)
    out = r.stdout + r.stderr
    if r.returncode != (1 if planted else 0) or want not in out:
        return f"{planted or 'clean tree'}: {line or ''}: exit {r.returncode}, want '{want}' in:\n{out}"
    return None


def main():
    failures = [f for f in map(run, CASES) if f]
    for f in failures:
        print(f)
    print(f"planted includes: {len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
