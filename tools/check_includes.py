#!/usr/bin/env python3
"""Checks the include rules of the layers under src/ and prints every break as file:line: reason.

Dependencies point down only: app -> game -> services -> ads, crosspromo -> privacy, localization,
gate -> platform -> runtime (gate: the grown-ups' gate that every way out of the app passes).
The runtime includes nothing above it; the platform never includes a
subsystem; only the desktop layer includes SDL, and only the platform includes curl or SQLite;
only the app and the desktop layer itself include the desktop layer, which a phone build swaps;
only the app (and the platform) include platform/Platform.h, the home of rt::platform().

Usage: check_includes.py [SRC_DIR]   (exit status 1 when a rule is broken)
"""
import os
import re
import sys

# The layers each layer may include besides itself.
BELOW = {
    "runtime": set(),
    "platform": {"runtime"},
    "gate": {"runtime", "platform"},
    "localization": {"runtime", "platform"},
    "privacy": {"runtime", "platform", "localization", "gate"},
    "ads": {"runtime", "platform", "privacy", "localization", "gate"},
    "crosspromo": {"runtime", "platform", "privacy", "localization", "gate"},
    "services": {"runtime", "platform", "privacy", "localization", "gate", "ads", "crosspromo"},
    "game": {"runtime", "platform", "privacy", "localization", "gate", "ads", "crosspromo", "services"},
    "app": {"runtime", "platform", "privacy", "localization", "gate", "ads", "crosspromo", "services", "game"},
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


def check_file(src, rel):
    problems = []
    layer = layer_of(rel)
    if layer is None:
        return problems
    in_desktop = rel.startswith("platform/desktop/")
    with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"src/{rel}:{n}"
            if kind == "<" or "/" not in name:
                # A system header, or one beside the file.
                if SDL.search(name) and not in_desktop:
                    problems.append(f"{where}: <{name}>: only src/platform/desktop includes SDL")
                elif (CURL.search(name) or SQLITE.search(name)) and layer != "platform":
                    problems.append(f"{where}: <{name}>: only src/platform includes curl and SQLite")
                continue
            target = layer_of(name)
            if target is None:
                continue
            if target != layer and target not in BELOW[layer]:
                if layer == "runtime":
                    why = "the runtime includes nothing above it"
                elif layer == "platform":
                    why = "the platform never includes a subsystem" if target in SUBSYSTEMS else \
                        "the platform includes only the runtime"
                elif layer == "services" and target == "game":
                    why = "services never include the game (they reach it through services/GameHost.h)"
                else:
                    why = f"{layer} may not include {target}: dependencies point down only"
                problems.append(f'{where}: "{name}": {why}')
            elif name.startswith("platform/desktop/") and not in_desktop and layer != "app":
                problems.append(f'{where}: "{name}": only src/app includes the desktop layer')
            elif name == "platform/Platform.h" and layer not in ("app", "platform"):
                problems.append(f'{where}: "{name}": only src/app calls rt::platform(); a subsystem gets '
                                "its services in its environment struct")
    return problems


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src = os.path.abspath(src)
    if not os.path.isdir(src):
        print(f"check_includes: no folder {src}", file=sys.stderr)
        return 2
    problems = []
    files = 0
    for root, _, names in os.walk(src):
        for name in sorted(names):
            if name.endswith((".h", ".hpp", ".cpp", ".inc")):
                rel = os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")
                problems += check_file(src, rel)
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
