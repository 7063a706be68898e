#!/usr/bin/env python3
"""Checks that the folders of orbtally/ include one another only downwards.

The layers and what each may include are the orbtally_layer(...) calls of
orbtally/CMakeLists.txt. A file of a layer may include its own layer's headers and those of the
layers below it (DEPENDS, followed through); the layers must form no circle. Folders that are not
layers (the command line, the MPI driver) may include anything.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
src = os.path.join(root, 'orbtally')
cmake = open(os.path.join(src, 'CMakeLists.txt')).read()

depends = {}
for call in re.finditer(r'^orbtally_layer\((\w+)([^)]*)\)', cmake, re.M):
    words = call.group(2).split()
    deps = words[words.index('DEPENDS') + 1:] if 'DEPENDS' in words else []
    depends[call.group(1)] = deps

problems = []
for layer, deps in depends.items():
    for d in deps:
        if d not in depends:
            problems.append(f'layer {layer} depends on {d}, which is no layer')


def below(layer, path=()):
    if layer in path:
        problems.append('circle: ' + ' -> '.join(path + (layer,)))
        return set()
    out = set()
    for d in depends.get(layer, []):
        out |= {d} | below(d, path + (layer,))
    return out


allowed = {layer: below(layer) | {layer} for layer in depends}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for layer in depends:
    folder = os.path.join(src, layer)
    if not os.path.isdir(folder):
        problems.append(f'layer {layer} has no folder')
        continue
    for name in sorted(os.listdir(folder)):
        if not name.endswith(('.h', '.cc')):
            continue
        text = open(os.path.join(folder, name)).read()
        for target in include.findall(text):
            head = target.split('/')[0]
            if '/' not in target or head == 'orbtally':
                continue  # a header of its own folder's neighbours or the public API
            if head in depends and head not in allowed[layer]:
                problems.append(f'orbtally/{layer}/{name} includes "{target}": '
                                f'{layer} does not stand on {head}')
for top in os.listdir(src):
    if top.endswith(('.h', '.cc')):
        problems.append(f'orbtally/{top} is in no folder')

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
