#!/usr/bin/env python3
"""Writes the Qt resource collection of a language bundle: the built-in templates,
pictures and icon with the texts of a translation file (see language.py), laid out as a
bundle is read (strings.json, dialogs/<id>.json, art/<name>). rcc makes the .rcc of it.

  make_bundle.py --strings builtin_texts.inc --language languages/DEU.json --out DIR
Writes DIR/bundle.qrc and the translated files it names.
"""
import argparse
import json
import os

import language


def write_if_changed(path, data):
    # Unchanged files keep their time, so that rcc does not run for nothing.
    if not os.path.exists(path) or open(path, "rb").read() != data:
        with open(path, "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--strings", required=True)
    parser.add_argument("--language", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    strings = language.read_builtin_strings(args.strings)
    templates = language.builtin_templates()
    language.apply_translation(args.language, strings, templates)

    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "dialogs"), exist_ok=True)
    files = []
    table = {str(i): strings[i] for i in sorted(strings)}
    write_if_changed(os.path.join(out, "strings.json"),
                     json.dumps(table, ensure_ascii=False, indent=1).encode("utf-8"))
    files.append(("strings.json", os.path.join(out, "strings.json")))
    for name in sorted(templates):
        path = os.path.join(out, "dialogs", name)
        write_if_changed(path, json.dumps(templates[name], ensure_ascii=False, indent=1).encode("utf-8"))
        files.append((f"dialogs/{name}", path))
    for path in language.art_files():
        files.append((f"art/{os.path.basename(path)}", path))
    qrc = ['<RCC><qresource prefix="/">']
    qrc += [f'<file alias="{alias}">{path}</file>' for alias, path in files]
    qrc += ["</qresource></RCC>", ""]
    write_if_changed(os.path.join(out, "bundle.qrc"), "\n".join(qrc).encode("utf-8"))


if __name__ == "__main__":
    main()
