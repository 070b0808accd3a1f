#!/usr/bin/env python3
"""Writes the Windows resource script of the wizard's resource set from the same sources
the Qt bundles are made of: the dialog templates (dialogs/*.json), the pictures and the
icon (art/), and the built-in string table (run/builtin_texts.inc).

  make_rc.py --strings FILE --out FILE [--language FILE] [--string ID=TEXT ...]

--language puts the texts of a translation file (languages/<LNG>.json, see language.py)
into the strings and templates; --string replaces one text of the table (a resource
module with other texts).
Texts are written in code page 1252, as the program's ANSI calls read them.
"""
import argparse
import json
import os
import re

import language

HERE = os.path.dirname(os.path.abspath(__file__))

DIALOG_STYLES = {
    "popup": "WS_POPUP",
    "caption": "WS_CAPTION",
    "sysmenu": "WS_SYSMENU",
    "modalframe": "DS_MODALFRAME",
    "centre": "DS_CENTER",
    # A page inside the frame: the frame's dialog manager tabs into it.
    "child": "WS_CHILD | DS_CONTROL",
}

# kind: (window class, base style, {template style: window style})
CONTROLS = {
    "static": ("Static", "", {"left": "SS_LEFT", "center": "SS_CENTER",
                              "nowrap": "SS_LEFTNOWORDWRAP"}),
    "blackframe": ("Static", "SS_BLACKFRAME", {}),
    "picture": ("Static", "SS_BITMAP", {"centerimage": "SS_CENTERIMAGE"}),
    "button": ("Button", "", {"ownerdraw": "BS_OWNERDRAW"}),
    "comboboxex": ("ComboBoxEx32", "", {"dropdownlist": "CBS_DROPDOWNLIST", "sort": "CBS_SORT"}),
    "treeview": ("SysTreeView32", "", {"showselalways": "TVS_SHOWSELALWAYS", "hasbuttons": "TVS_HASBUTTONS",
                                       "linesatroot": "TVS_LINESATROOT"}),
    "listbox": ("ListBox", "", {"sort": "LBS_SORT", "notify": "LBS_NOTIFY",
                                "nointegralheight": "LBS_NOINTEGRALHEIGHT"}),
    "edit": ("Edit", "ES_AUTOVSCROLL", {"multiline": "ES_MULTILINE", "readonly": "ES_READONLY"}),
    "progress": ("msctls_progress32", "", {"smooth": "PBS_SMOOTH"}),
}
COMMON_STYLES = {"border": "WS_BORDER", "vscroll": "WS_VSCROLL", "tabstop": "WS_TABSTOP"}
EX_STYLES = {"clientedge": "WS_EX_CLIENTEDGE"}


def quoted(text):
    """A resource-script string: C escapes for the line break, the quote and the backslash."""
    out = text.replace("\\", "\\\\").replace('"', '""').replace("\r", "").replace("\n", "\\n")
    return '"' + out + '"'


def control_line(c):
    kind = c["kind"]
    window_class, base, styles = CONTROLS[kind]
    flags = ["WS_CHILD", "WS_VISIBLE"] + ([base] if base else [])
    ex = []
    for s in c.get("style", []):
        if s in styles:
            flags.append(styles[s])
        elif s in COMMON_STYLES:
            flags.append(COMMON_STYLES[s])
        elif s in EX_STYLES:
            ex.append(EX_STYLES[s])
        else:
            raise SystemExit(f"make_rc.py: control {c['id']}: unknown style {s!r}")
    if "SS_LEFTNOWORDWRAP" in flags and "SS_LEFT" in flags:
        flags.remove("SS_LEFT")
    # A picture names its bitmap by number; other controls carry their caption.
    text = str(c["bitmap"]) if kind == "picture" else quoted(c.get("text", ""))
    geometry = f'{c["x"]}, {c["y"]}, {c["w"]}, {c["h"]}'
    line = f'    CONTROL {text}, {c["id"]}, "{window_class}", {" | ".join(flags)}, {geometry}'
    return line + (f', {" | ".join(ex)}' if ex else "")


# Controls without a caption of their own: a screen reader names them by the static text
# just before them. Where the look has no such text, a hidden one carries the control's
# name; a picture takes that text as its own (its window text is the bitmap's number).
NAMED_BY_LABEL = {"comboboxex", "treeview", "listbox", "edit", "progress", "picture"}


def hidden_label_line(c):
    geometry = f'{c["x"]}, {c["y"]}, {c["w"]}, {c["h"]}'
    return f'    CONTROL {quoted(c["name"])}, -1, "Static", WS_CHILD | NOT WS_VISIBLE | SS_LEFT | SS_NOPREFIX, {geometry}'


def control_lines(c):
    lines = [control_line(c)]
    if c["kind"] in NAMED_BY_LABEL and c.get("name"):
        lines.insert(0, hidden_label_line(c))
    return lines


def dialog_block(t):
    styles = [DIALOG_STYLES[s] for s in t.get("style", [])]
    font = t.get("font", {})
    lines = [f'{t["id"]} DIALOGEX 0, 0, {t["width"]}, {t["height"]}',
             f'STYLE DS_SETFONT | {" | ".join(styles)}']
    if "caption" in t.get("style", []):
        lines.append(f'CAPTION {quoted(t.get("caption", ""))}')
    lines.append(f'FONT {font.get("points", 8)}, {quoted(font.get("face", "MS Shell Dlg"))}, 0, 0, 0x1')
    lines.append("BEGIN")
    for c in t["controls"]:
        lines += control_lines(c)
    lines.append("END")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--strings", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--language")
    parser.add_argument("--string", action="append", default=[])
    args = parser.parse_args()

    strings = language.read_builtin_strings(args.strings)
    templates = language.builtin_templates()
    if args.language:
        language.apply_translation(args.language, strings, templates)
    for replacement in args.string:
        number, _, text = replacement.partition("=")
        strings[int(number)] = text

    out = ["// Generated by make_rc.py from the dialog templates, pictures and string table.",
           "#pragma code_page(1252)", "#include <windows.h>", "#include <commctrl.h>", ""]
    for name in sorted(templates):
        out += [dialog_block(templates[name]), ""]
    for path in language.art_files():
        stem, ext = os.path.splitext(os.path.basename(path))
        kind = {".bmp": "BITMAP", ".ico": "ICON"}[ext.lower()]
        out.append(f'{stem.upper()} {kind} "{path}"')
    out += ["", "STRINGTABLE", "BEGIN"]
    out += [f"    {i}, {quoted(strings[i])}" for i in sorted(strings)]
    out += ["END", ""]
    text = "\n".join(out)
    # Write only on change, so that the build does not relink for nothing.
    data = text.encode("cp1252")
    if not os.path.exists(args.out) or open(args.out, "rb").read() != data:
        with open(args.out, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
