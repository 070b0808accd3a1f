// A tree view of another program, read item by item as a person sees it.
#pragma once

#include <windows.h>

// One "treeitem ID X Y EXPANDED TEXT" line per item on screen, top to bottom: X, Y the
// screen point at the middle of the item's text (where a person clicks), EXPANDED 1 for
// an open item. Tree messages with pointers do not cross processes: their buffers are
// made in the tree's process.
void PrintTreeItems(HWND tree, int id);
