#!/usr/bin/env python3
"""What a screen reader sees of the wizard, read over the AT-SPI bus with pyatspi: each
page by its name, every control's role, name and state on it, the revision's whole text,
the focus moving with Tab, and the outcome box of a run on the simulated printer. The wizard runs already (started with a package);
the keys are the person's (xdotool), the buttons pressed through their AT-SPI actions. Prints the tree of each page; exit status 1 when something is missing.

  accessibility_walk.py CAPTION PACKAGE_NAME REVISION SCREENSHOT_DIR -- COMMAND...

REVISION is the package's whole revision text, its lines ended by "\n".

COMMAND starts the wizard once this reader listens, so that the wizard knows of it.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

caption, package_name, revision, shots = sys.argv[1:5]
command = sys.argv[6:]
failures = []


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    failures.append(text)


def states(node):
    names = []
    for state in node.getState().getStates():
        names.append(pyatspi.stateToString(state))
    return set(names)


def name_of(node):
    """The name a screen reader gives: the label's that names the node, else its own."""
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets():
            return relation.getTarget(0).name
    return node.name


def walk(node, depth=0, out=None):
    """Every showing node below `node`: (depth, role, name, states, text, node)."""
    if out is None:
        out = []
    try:
        role, name, st = node.getRoleName(), name_of(node), states(node)
    except Exception:  # a node that went away while being read
        return out
    if depth and "showing" not in st:
        return out
    text = ""
    try:
        t = node.queryText()
        text = t.getText(0, t.characterCount)
    except NotImplementedError:
        pass
    out.append((depth, role, name, st, text, node))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)
    return out


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(300):
        for app in desktop:
            if app is None:
                continue
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None and window.name == caption:
                    return app
        time.sleep(0.1)
    return None


def window_named(app, name):
    for _ in range(100):
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.name == name and "showing" in states(window):
                return window
        time.sleep(0.1)
    return None


def show(title, nodes):
    print("--- " + title)
    for depth, role, name, st, text, node in nodes:
        flags = sorted(st & {"focused", "focusable", "sensitive", "selected", "editable",
                             "read only", "checked", "expanded", "expandable"})
        line = "  " * depth + f"{role} '{name}'"
        if node.name != name:
            line += f" value='{node.name}'"
        if text and text != name:
            line += f" text={text[:60]!r}"
        print(line + (" [" + ",".join(flags) + "]" if flags else ""))


def find(nodes, role, name=None):
    for _, r, n, st, text, node in nodes:
        if r == role and (name is None or n == name):
            return (r, n, st, text, node)
    return None


def expect(nodes, page, role, name, want=(), refuse=()):
    found = find(nodes, role, name)
    if not found:
        fail(f"{page}: no {role} named '{name}'")
        return None
    for state in want:
        if state not in found[2]:
            fail(f"{page}: {role} '{name}' is not {state}")
    for state in refuse:
        if state in found[2]:
            fail(f"{page}: {role} '{name}' is {state}")
    return found


# The focus as a screen reader follows it: the last control the bus said gained it.
focus_events = []


def on_focus(event):
    if event.detail1 == 1:
        focus_events.append(f"{event.source.getRoleName()} '{name_of(event.source)}'")


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")


def pump(seconds, until=lambda: False):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end and not until():
        if not context.iteration(False):
            time.sleep(0.01)


def focused():
    return focus_events[-1] if focus_events else "nothing"


def key(*keys):
    """A key, then the focus event it causes (a busy machine may take a while)."""
    seen = len(focus_events)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
    pump(5, until=lambda: len(focus_events) > seen)
    pump(0.1)
    if len(focus_events) == seen:
        x_focus = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"],
                                 capture_output=True, text=True).stdout.strip()
        print(f"no focus event after {' '.join(keys)}; X focus on '{x_focus}'", file=sys.stderr)


def press(node):
    """Clicks a button through its action, as a screen reader's user does."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def shot(name):
    subprocess.run(["import", "-window", "root", f"{shots}/{name}.png"], check=False)


pump(0.3)
wizard = subprocess.Popen(command)
app = application()
if app is None:
    print(f"no application on the accessibility bus has a window '{caption}'", file=sys.stderr)
    wizard.kill()
    sys.exit(1)
frame = window_named(app, caption)
# Without a window manager the keys go where X's focus is: on the wizard, as a person's.
subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{caption}$",
                "windowfocus", "--sync"], check=False, timeout=20)
pump(0.5)


def expect_page(nodes, page, name):
    """The page is a dialog inside the frame, read by its heading."""
    if not any(d == 1 and r == "dialog" and n == name for d, r, n, _, _, _ in nodes):
        fail(f"{page}: no dialog named '{name}' in the frame")


def expect_revision(nodes, page):
    """The revision box: read-only, in the Tab order, and read whole however few lines show."""
    box = expect(nodes, page, "text", "Revision", want=["focusable", "read only"],
                 refuse=["editable"])
    if box and box[3] != revision:
        fail(f"{page}: the revision reads {box[3]!r}, not {revision!r}")


# --- The port page --------------------------------------------------------------------
nodes = walk(frame)
show("port page", nodes)
page = "port page"
expect_page(nodes, page, "Select a port to program")
expect(nodes, page, "push button", "Back", refuse=["sensitive"])
next_button = expect(nodes, page, "push button", "Next", want=["sensitive", "focused"])
expect(nodes, page, "push button", "Exit", want=["sensitive", "focusable"])
expect(nodes, page, "list", "Ports", want=["focusable"])
expect(nodes, page, "push button", "Look again", want=["sensitive", "focusable"])
expect(nodes, page, "image", "Printer", refuse=["focusable"])
expect(nodes, page, "label", "Select a port to program")
# Tab goes round the frame's buttons and the page's list, as the dialog's order has it.
order = ["push button 'Next'"]
for _ in range(4):
    key("Tab")
    order.append(focused())
print("--- Tab on the port page: " + " -> ".join(order))
if order != ["push button 'Next'", "push button 'Exit'", "list 'Ports'",
             "push button 'Look again'", "push button 'Next'"]:
    fail("port page: Tab order " + " -> ".join(order))

# --- The file page, opened on the package --------------------------------------------
press(next_button[4])
time.sleep(1)
shot("accessibility-file-page")
nodes = walk(frame)
show("file page", nodes)
page = "file page"
expect_page(nodes, page, "Select the file to download")
expect(nodes, page, "combo box", "Drive", want=["focusable"])
expect(nodes, page, "tree", "Folders", want=["focusable"])
expect(nodes, page, "list", "Files", want=["focusable"])
expect(nodes, page, "list item", package_name, want=["selected"])
expect_revision(nodes, page)
order = []
for _ in range(7):
    key("Tab")
    order.append(focused())
print("--- Tab on the file page: " + " -> ".join(order))
for wanted in ("combo box 'Drive'", "tree 'Folders'", "list 'Files'", "text 'Revision'"):
    if wanted not in order:
        fail(f"file page: Tab never reaches the {wanted}")

# --- The program page -----------------------------------------------------------------
next_button = find(walk(frame), "push button", "Next")
press(next_button[4])
time.sleep(1)
nodes = walk(frame)
show("program page", nodes)
page = "program page"
expect_page(nodes, page, "Programming the VELDRANE Printer")
expect_revision(nodes, page)
expect(nodes, page, "push button", "Next", refuse=["sensitive"])
program = expect(nodes, page, "push button", "Program", want=["sensitive", "focused"])
expect(nodes, page, "progress bar", "Progress", refuse=["focusable"])
if any(r == "frame" and "focusable" in st for _, r, _, st, _, _ in nodes):
    fail("program page: a frame can take the focus")
expect(nodes, page, "label", "0 %")
setup = expect(nodes, page, "text", "Device setup", want=["focusable", "read only"],
               refuse=["editable"])
if setup and "setup" not in setup[3]:
    fail(f"program page: the device setup reads '{setup[3]}'")

# --- The outcome box ------------------------------------------------------------------
press(program[4])
# The run's notice comes first; the outcome box is the one with a button.
box = None
for _ in range(300):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name != caption and "showing" in states(window) and \
                find(walk(window), "push button"):
            box = window
    if box:
        break
    time.sleep(0.1)
if box is None:
    fail("no outcome box after Program")
else:
    time.sleep(0.5)
    shot("accessibility-outcome-box")
    nodes = walk(box)
    show("outcome box", nodes)
    texts = [t or n for _, r, n, _, t, _ in nodes if r == "label" and (t or n)]
    if not texts:
        fail("outcome box: no label a screen reader reads")
    ok = expect(nodes, "outcome box", "push button", "OK", want=["focused"])
    print("--- the outcome box reads: " + box.name + ": " + " / ".join(texts))
    # The run on the simulated printer succeeds: a screen reader hears it as an alert.
    if (box.getRoleName(), box.name) != ("alert", "Success"):
        fail(f"outcome box: a {box.getRoleName()} '{box.name}', not the success alert")
    if ok:
        press(ok[4])
        time.sleep(0.5)
wizard.terminate()
wizard.wait(timeout=10)
sys.exit(1 if failures else 0)
