"""Prints "X Y", the top left corner of the content of the window titled exactly argv[1],
in the compositor's coordinates, from sway's tree (swaymsg -t get_tree) on standard
input; exits 1 while there is no such window."""
import json
import sys


def walk(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)


for node in walk(json.load(sys.stdin)):
    if node.get("name") == sys.argv[1] and node.get("pid"):
        print(node["rect"]["x"] + node["window_rect"]["x"],
              node["rect"]["y"] + node["window_rect"]["y"])
        sys.exit(0)
sys.exit(1)
