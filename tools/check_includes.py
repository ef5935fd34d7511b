#!/usr/bin/env python3
"""Checks the include rules of the layers under src/ and prints every break as file:line: reason.

Dependencies point down only: app -> game -> services -> ads, crosspromo -> privacy, localization,
gate -> platform -> runtime (gate: the grown-ups' gate that every way out of the app passes). The
runtime includes nothing above it; the platform never includes a subsystem. The SDL backend (src/backend) and the host (src/host, the one folder a port replaces)
sit beside the platform: only the app reaches the backend (and the host the backend); the app
reaches the host through platform/Host.h alone, so it names no host's type; the host's entry
point calls the app through app/App.h alone. Only the backend and the host include SDL; only the
platform and the host include curl or SQLite; only the app (and the platform and the host) include
platform/Platform.h, the home of rt::platform().

The programs under tools/ are held to the rules of src/app. An include is checked by the folder
it names, in quotes or in angle brackets alike.

Usage: check_includes.py [SRC_DIR [TOOLS_DIR]]   (exit status 1 when a rule is broken)
"""
import os
import re
import sys

# The layers each layer may include besides itself.
BELOW = {
    "runtime": set(),
    "platform": {"runtime"},
    "backend": {"runtime", "platform"},
    "host": {"runtime", "platform", "backend"},
    "gate": {"runtime", "platform"},
    "localization": {"runtime", "platform"},
    "privacy": {"runtime", "platform", "localization", "gate"},
    "ads": {"runtime", "platform", "privacy", "localization", "gate"},
    "crosspromo": {"runtime", "platform", "privacy", "localization", "gate"},
    "services": {"runtime", "platform", "privacy", "localization", "gate", "ads", "crosspromo"},
    "game": {"runtime", "platform", "privacy", "localization", "gate", "ads", "crosspromo", "services"},
    "app": {"runtime", "platform", "privacy", "localization", "gate", "ads", "crosspromo", "services", "game", "backend"},
}
SUBSYSTEMS = {"game", "privacy", "ads", "crosspromo", "localization", "services", "gate"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SDL = re.compile(r"^SDL2?[/_.]|^SDL\.h$")
CURL = re.compile(r"^curl/")
SQLITE = re.compile(r"^sqlite3")


def layer_of(rel):
    """The layer of a path relative to src/, or None for a folder outside the layers."""
    top = rel.split("/", 1)[0]
    return top if top in BELOW else None


def quoted(kind, name):
    return f"<{name}>" if kind == "<" else f'"{name}"'


def check_file(src, rel, shown=None, layer=None):
    """The breaks in src/rel; shown is the path printed, layer overrides the layer of rel."""
    problems = []
    layer = layer or layer_of(rel)
    if layer is None:
        return problems
    shown = shown or f"src/{rel}"
    in_sdl = layer in ("backend", "host")
    with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{shown}:{n}"
            if (kind == "<" and layer_of(name) is None) or "/" not in name:
                # A system header, or one beside the file.
                if SDL.search(name) and not in_sdl:
                    problems.append(f"{where}: <{name}>: only src/backend and src/host include SDL")
                elif (CURL.search(name) or SQLITE.search(name)) and layer not in ("platform", "host"):
                    problems.append(f"{where}: <{name}>: only src/platform and src/host include curl and SQLite")
                continue
            target = layer_of(name)
            if target is None:
                continue
            if layer == "host" and name == "app/App.h" and rel.endswith("/main.cpp"):
                continue  # the entry point starts the app
            if target != layer and target not in BELOW[layer]:
                if layer == "runtime":
                    why = "the runtime includes nothing above it"
                elif layer == "platform":
                    why = "the platform never includes a subsystem" if target in SUBSYSTEMS else \
                        "the platform includes only the runtime"
                elif layer == "app" and target == "host":
                    why = "the app reaches the host only through platform/Host.h"
                elif target in ("backend", "host"):
                    why = f"only src/app reaches src/{target}"
                elif layer == "services" and target == "game":
                    why = "services never include the game (they reach it through services/GameHost.h)"
                else:
                    why = f"{layer} may not include {target}: dependencies point down only"
                problems.append(f"{where}: {quoted(kind, name)}: {why}")
            elif name == "platform/Platform.h" and layer not in ("app", "platform", "host"):
                problems.append(f"{where}: {quoted(kind, name)}: only src/app calls rt::platform(); a subsystem "
                                "gets its services in its environment struct")
    return problems


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src = os.path.abspath(src)
    if not os.path.isdir(src):
        print(f"check_includes: no folder {src}", file=sys.stderr)
        return 2
    tools = argv[2] if len(argv) > 2 else os.path.join(src, "..", "tools")
    tools = os.path.abspath(tools)
    problems = []
    files = 0
    for base, shown, layer in ((src, "src", None), (tools, "tools", "app")):
        for root, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith((".h", ".hpp", ".cpp", ".inc")):
                    rel = os.path.relpath(os.path.join(root, name), base).replace(os.sep, "/")
                    problems += check_file(base, rel, f"{shown}/{rel}", layer)
                    files += 1
    for p in sorted(problems):
        print(p)
    if problems:
        print(f"check_includes: {len(problems)} broken include rule(s) in {files} files")
        return 1
    print(f"check_includes: {files} files keep the include rules")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
