"""The resource set in one language: the built-in templates, pictures and icon, with the
texts of a translation file (languages/<LNG>.json) over the built-in ones.

A translation file holds texts only:
  "strings": {"<string id>": "text", ...}
  "dialogs": {"<dialog id>": {"caption": "text", "controls": {"<control id>": "text"},
                              "names": {"<control id>": "name a screen reader reads"}}}
Ids name what is translated; a text the file does not give stays the built-in one.
Control ids, layout, styles and the bitmap buttons' captions (they name the buttons'
face bitmaps) are never taken from it.
"""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
# Buttons drawn from bitmaps: their captions are the face bitmaps' names.
BITMAP_BUTTON_STYLE = "ownerdraw"


def read_builtin_strings(path):
    rows = re.findall(r'^\{(\d+),\s*"((?:[^"\\]|\\.)*)"\},', open(path, encoding="latin-1").read(), re.M)
    # Back from C escapes to the text itself.
    return {int(i): bytes(t, "latin-1").decode("unicode_escape") for i, t in rows}


def builtin_templates():
    folder = os.path.join(HERE, "dialogs")
    out = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".json"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                out[name] = json.load(f)
    return out


def art_files():
    folder = os.path.join(HERE, "art")
    return [os.path.join(folder, n).replace("\\", "/") for n in sorted(os.listdir(folder))
            if os.path.splitext(n)[1].lower() in (".bmp", ".ico")]


def fail(where, what):
    raise SystemExit(f"{where}: {what}")


def apply_translation(path, strings, templates):
    """Puts the texts of translation file `path` into `strings` and `templates`."""
    with open(path, encoding="utf-8") as f:
        translation = json.load(f)
    for key, text in translation.get("strings", {}).items():
        if int(key) not in strings:
            fail(path, f"string {key} is not in the built-in string table")
        strings[int(key)] = text
    by_id = {t["id"]: t for t in templates.values()}
    for key, texts in translation.get("dialogs", {}).items():
        template = by_id.get(int(key)) or fail(path, f"there is no dialog {key}")
        unknown = set(texts) - {"caption", "controls", "names"}
        if unknown:
            fail(path, f"dialog {key}: only caption, control texts and names are translated, not {sorted(unknown)}")
        if "caption" in texts:
            template["caption"] = texts["caption"]
        for control_id, text in texts.get("controls", {}).items():
            matches = [c for c in template["controls"]
                       if c["id"] == int(control_id) and "text" in c]
            if len(matches) != 1:
                fail(path, f"dialog {key}: {len(matches)} controls {control_id} with a text")
            if BITMAP_BUTTON_STYLE in matches[0].get("style", []):
                fail(path, f"dialog {key}: control {control_id} is a bitmap button: "
                           "its caption names its face bitmaps and stays")
            matches[0]["text"] = text
        for control_id, name in texts.get("names", {}).items():
            matches = [c for c in template["controls"]
                       if c["id"] == int(control_id) and "name" in c]
            if len(matches) != 1:
                fail(path, f"dialog {key}: {len(matches)} controls {control_id} with a name")
            matches[0]["name"] = name
