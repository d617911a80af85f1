#!/usr/bin/env python3
"""The layers of the program's code, and the check that keeps them.

Each folder of product code is one layer (one CMake target, made of that folder's files).
A folder may include and link only folders of a lower layer; two folders of the same layer
know nothing of each other (the engines, the display systems). So no folder cycle can
form and no layer can quietly climb. What differs by operating system sits in the
platform folders below; no other folder has a platform conditional.

Usage: scripts/check-layers.py [ROOT]. Prints each fault on a line of its own and exits 1
when there is any, else prints a one-line summary and exits 0.
"""

import os
import re
import sys

# Lowest first. A folder's number is its layer; it may use only smaller numbers.
LAYERS = {
    "platform/os": 0,  # what differs by operating system, behind small interfaces
    "record_text": 1,  # field texts, delimited lines, the joined text (ICU and os)
    "platform/base": 2,  # failures, thread checks, observer lists, pieces in order
    "platform/memory": 3,  # the memory a copy may still take
    "platform/display": 3,  # the display system's interface (Qt's clipboard alone)
    "platform/data": 4,  # the data set and the data source
    "platform/x11": 4,  # the display systems, each on its own
    "platform/wayland": 4,
    "platform/windows": 4,
    "platform": 5,  # what the program's own code sees: grid, clipboard
    "platform/display_choice": 5,  # picks one display system by Qt's platform
    "platform/query": 6,  # the query, the engine interface, aliases
    "copy_commands": 6,  # the three commands
    "keeper": 6,  # tableclip-keeper (X11)
    "platform/sqlite": 7,  # the engines, each on its own
    "platform/postgresql": 7,
    "platform/odbc": 7,
    "platform/engines": 8,  # the one factory that knows every engine
    "platform/ui": 9,  # the Qt side: grid, clipboard, boxes, progress
    "app": 10,  # the window and main
}

# The folders where a platform conditional may stand: the operating-system seam, the
# display systems, and the one place that picks a display system.
PLATFORM_FOLDERS = {
    "platform/os",
    "platform/memory",
    "platform/x11",
    "platform/wayland",
    "platform/windows",
    "platform/display_choice",
}

CONDITIONAL = re.compile(
    r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b("
    r"_WIN32|_WIN64|WIN32|__linux__|__unix__|__APPLE__|__MINGW32__|__MINGW64__|_MSC_VER|"
    r"TABLECLIP_(X11|WAYLAND|WINDOWS|POSIX|LINUX))\b"
)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE = re.compile(r"\.(h|hpp|cpp|cc)$")


def folder_of(path):
    return os.path.dirname(path)


def product_files(root):
    for top in ("app", "copy_commands", "record_text", "keeper", "platform"):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                yield rel.replace(os.sep, "/")


def check_sources(root, faults):
    files = 0
    for rel in product_files(root):
        folder = folder_of(rel)
        if folder not in LAYERS:
            if SOURCE.search(rel) or rel.endswith("CMakeLists.txt"):
                faults.append(f"{rel}: folder {folder} has no layer (add it to LAYERS)")
            continue
        if not SOURCE.search(rel):
            continue
        files += 1
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match:
                    target = folder_of(match.group(1))
                    if target == folder or target not in LAYERS:
                        continue  # its own folder, or a generated or outside header
                    if LAYERS[target] >= LAYERS[folder]:
                        faults.append(
                            f"{rel}:{number}: includes {match.group(1)}: {target} (layer "
                            f"{LAYERS[target]}) is not below {folder} (layer {LAYERS[folder]})"
                        )
                if CONDITIONAL.match(line) and folder not in PLATFORM_FOLDERS:
                    faults.append(
                        f"{rel}:{number}: platform conditional outside the platform folders: "
                        f"{line.strip()}"
                    )
    return files


def cmake_commands(text, name):
    """(first argument, the other arguments) of each call of `name` in CMake `text`."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b" + name + r"\s*\(([^)]*)\)", text):
        words = match.group(1).split()
        if words:
            yield words[0], words[1:]


def check_targets(root, faults):
    owner = {}  # target -> folder
    calls = []
    for rel in product_files(root):
        if not rel.endswith("CMakeLists.txt"):
            continue
        folder = folder_of(rel)
        if folder not in LAYERS:
            continue
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = f.read()
        made = []  # libraries: an executable (the program, the keeper) is its folder's product
        for command in ("add_library", "add_executable"):
            for target, args in cmake_commands(text, command):
                if target in owner:
                    faults.append(f"{rel}: target {target} is made in {owner[target]} too")
                owner[target] = folder
                if command == "add_library":
                    made.append(target)
                for arg in args:
                    if "/" in arg or "PROJECT_SOURCE_DIR" in arg:
                        faults.append(f"{rel}: {target} compiles {arg}, outside its folder")
        for target, args in cmake_commands(text, "target_sources"):
            for arg in args:
                if "/" in arg or "PROJECT_SOURCE_DIR" in arg:
                    faults.append(f"{rel}: {target} compiles {arg}, outside its folder")
        if len(made) > 1:
            faults.append(f"{rel}: {folder} makes {len(made)} libraries: {', '.join(made)}")
        calls.append((rel, text))
    for rel, text in calls:
        for target, args in cmake_commands(text, "target_link_libraries"):
            if target not in owner:
                continue
            folder = owner[target]
            for lib in args:
                if lib in owner and owner[lib] != folder and LAYERS[owner[lib]] >= LAYERS[folder]:
                    faults.append(
                        f"{rel}: {target} ({folder}) links {lib} ({owner[lib]}), not a lower layer"
                    )
    return len(owner)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), ".."))
    faults = []
    files = check_sources(root, faults)
    targets = check_targets(root, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"layers: {len(faults)} faults")
        return 1
    print(f"layers: {files} files and {targets} targets in {len(LAYERS)} folders, all in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
