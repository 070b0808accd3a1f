// The wizard's control layer: the few window calls the frame, the pages and the notice
// make, shaped like the system calls they were designed around. The wizard (ui/wizard/)
// is written once against this header; each face implements it in its own folder
// (ui/qt/ on Qt Widgets, ui/win32/ on window handles and messages), picked by the build.
//
// Texts cross the layer as 8-bit strings, exactly as the resource module and the
// packages hold them; each face shows them its own way. Controls are addressed by the
// id their dialog template gives them; a call on an id the dialog lacks does nothing
// (and a query answers as for an empty control), so that a resource module missing a
// control leaves that control out rather than failing.
//
// Names stay clear of the system headers' macros (MessageBox, LoadString, ...), which a
// face includes.
//
// Notifications report what the user did only: a selection, expansion or text the
// wizard sets itself through this layer never comes back to it as a notification.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace controls {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Size {
    int width = 0, height = 0;
};

// A font by face and size; `fixedPitch` asks for the system's fixed-pitch font instead.
struct Font {
    std::string face;
    int tenthsOfPoint = 80;
    bool fixedPitch = false;
};

// What the user did to a control (the system's notification codes, by meaning).
enum class Notification {
    Clicked,        // a button
    SelChange,      // list box or combo box: the user picked another item
    SelChanged,     // tree: the user selected another item
    ItemExpanding,  // tree: the user is opening `item`; children inserted now are shown
    ItemExpanded,   // tree: the user opened or closed an item (`item`, `expanded`)
    DoubleClicked,  // tree or list box; a tree does nothing more itself (the wizard decides)
};

// A tree item; 0 stands for none (and for the root when inserting).
using TreeItem = std::uintptr_t;
inline constexpr TreeItem kNoItem = 0;

// The kinds a colour handler is asked about. A read-only edit box counts as a static
// control, as the system colours it.
enum class CtlKind { Dialog, Static, Other };

// A colour handler's answer: the background to paint, and for static texts their colour
// and whether their background is transparent. Nothing: the default colours.
struct CtlColours {
    Rgb background;
    std::optional<Rgb> text;
    bool transparentText = false;
};

class Canvas;
class Dialog;

// What a dialog tells its owner: the frame, a page or the notice.
class DialogEvents {
  public:
    virtual ~DialogEvents() = default;
    // After the window and its controls exist, before it is first shown. False when it
    // has put the focus on a control itself; true lets the system choose the first one.
    virtual bool OnInitDialog() { return true; }
    // The window is being shown (true) or hidden (false) by the program.
    virtual void OnShowWindow(bool /*show*/) {}
    // The user acted on control `id`. For ItemExpanded, `item` and `expanded` say which
    // item and how; for tree notifications `item` is the item concerned.
    virtual void OnCommand(int /*id*/, Notification /*what*/, TreeItem /*item*/ = kNoItem,
                           bool /*expanded*/ = false) {}
    // The confirm and cancel keys. By default a top-level dialog ends with them
    // (EndDialog with 1 or 2); override to do something else or nothing.
    virtual void OnOK();
    virtual void OnCancel();
    // The window system asks to close the window (title bar, window menu, session end).
    // Return false to refuse.
    virtual bool OnClose() { return true; }
    // Painting the dialog's own background, after it was filled.
    virtual void OnPaint(Canvas& /*canvas*/) {}
    // The colours of the dialog's background and its controls; nothing for the defaults.
    virtual std::optional<CtlColours> OnCtlColor(CtlKind /*kind*/) { return std::nullopt; }

    // The dialog these events belong to; set by Dialog::Create before OnInitDialog.
    Dialog* dialog = nullptr;
};

// What OnPaint may draw with. Positions and sizes are in pixels at 96 DPI, the size the
// pictures are drawn for; the face scales them, and the pictures, to the screen.
class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual Size ClientSize() const = 0;
    // Draws the resource module's bitmap `id` with its top-left corner at x, y;
    // false (nothing drawn) when the module has no such bitmap.
    virtual bool DrawBitmap(int id, int x, int y) = 0;
    virtual std::optional<Size> BitmapSize(int id) const = 0;
};

// A dialog made from a template of the resource module.
class Dialog {
  public:
    // Builds the window and its controls from template `templateId`, hidden: as a child
    // of `parent` when the template has the child style, as a top-level window owned by
    // `parent` (none for null) otherwise. Runs events.OnInitDialog before returning.
    // Null when the resource module has no such template.
    static std::unique_ptr<Dialog> Create(int templateId, Dialog* parent, DialogEvents& events);
    virtual ~Dialog() = default;

    // Runs a top-level dialog until EndDialog; its result.
    virtual int RunModal() = 0;
    virtual void EndDialog(int result) = 0;

    virtual void Show(bool show) = 0;
    virtual bool IsVisible() const = 0;
    // A child: moves to the parent's client corner (0,0) and to the top of its siblings.
    virtual void MoveToTopLeft() = 0;
    // A top-level window: centres it, frame included, on the work area of its screen.
    virtual void CentreOnWorkArea() = 0;
    // Paints the window now (after the window system has put it on the screen).
    virtual void UpdateWindow() = 0;
    // The title bar's text; a child dialog has none to show, and a screen reader reads the
    // page by it.
    virtual void SetCaption(const std::string& text) = 0;
    // The resource module's icon `id` as the window's large and small icon.
    virtual void SetIcon(int iconId) = 0;
    // Close from the title bar and the window menu; refused while disabled.
    virtual void EnableClose(bool enable) = 0;

    // Controls by id.
    virtual bool HasItem(int id) const = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual bool IsItemEnabled(int id) const = 0;
    virtual void SetItemFont(int id, const Font& font) = 0;
    // Static texts, edit boxes and buttons. Line ends may be "\n" or "\r\n". The text is
    // data: shown as written ("&" included), valid UTF-8 as UTF-8, else as Windows-1252.
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual std::string ItemText(int id) const = 0;
    virtual void SetFocus(int id) = 0;
    // True when control `id` of this dialog has the keyboard focus.
    virtual bool ItemHasFocus(int id) const = 0;
    virtual void SetDefaultButton(int id) = 0;

    // Bitmap buttons (owner-drawn): the faces are the button's caption with "U", "D", "F"
    // and "X" appended, from the resource module (names without regard to case). When
    // the normal face is found the button takes its size, keeping its position.
    virtual bool LoadButtonFaces(int id) = 0;

    // List boxes. Items keep the list's order (a sorted list sorts by text as the
    // system's list box does); each item carries a number.
    virtual int ListAdd(int id, const std::string& text, intptr_t data) = 0;  // its index
    virtual void ListClear(int id) = 0;
    virtual int ListCount(int id) const = 0;
    virtual int ListSelection(int id) const = 0;  // -1: none
    virtual void ListSelect(int id, int index) = 0;
    virtual std::string ListText(int id, int index) const = 0;
    virtual intptr_t ListData(int id, int index) const = 0;

    // Extended combo boxes with pictures (an image list made of `bitmapIds`, each bitmap
    // with RGB(128,0,0) transparent), listing in insertion order.
    virtual void ComboSetPictures(int id, std::initializer_list<int> bitmapIds) = 0;
    virtual int ComboAdd(int id, const std::string& text, int picture) = 0;  // its index
    virtual void ComboClear(int id) = 0;
    virtual int ComboCount(int id) const = 0;
    virtual int ComboSelection(int id) const = 0;     // -1: none
    virtual void ComboSelect(int id, int index) = 0;  // -1 clears the selection
    virtual std::string ComboText(int id, int index) const = 0;

    // Tree views with pictures (as for combo boxes).
    virtual void TreeSetPictures(int id, std::initializer_list<int> bitmapIds) = 0;
    // A last child of `parent` (kNoItem: a root item).
    virtual TreeItem TreeInsert(int id, TreeItem parent, const std::string& text, int picture) = 0;
    virtual void TreeClear(int id) = 0;
    virtual TreeItem TreeRoot(int id) const = 0;
    virtual TreeItem TreeParent(int id, TreeItem item) const = 0;
    virtual TreeItem TreeFirstChild(int id, TreeItem item) const = 0;
    virtual TreeItem TreeNextSibling(int id, TreeItem item) const = 0;
    virtual std::string TreeText(int id, TreeItem item) const = 0;
    virtual int TreePicture(int id, TreeItem item) const = 0;
    virtual void TreeSetPicture(int id, TreeItem item, int picture) = 0;
    // Whether `item` shows that it can be opened before its children are inserted (the
    // tree's button, where the template asks for buttons); opening it is reported as
    // ItemExpanding, whose handler may then insert them.
    virtual void TreeSetHasChildren(int id, TreeItem item, bool hasChildren) = 0;
    virtual bool TreeIsExpanded(int id, TreeItem item) const = 0;
    virtual void TreeExpand(int id, TreeItem item, bool expand) = 0;
    virtual TreeItem TreeSelection(int id) const = 0;
    // Selects `item` (opening its collapsed parents) and scrolls it into view.
    virtual void TreeSelect(int id, TreeItem item) = 0;

    // Progress bars.
    virtual void ProgressSetRange(int id, int low, int high) = 0;
    virtual void ProgressSetPos(int id, int pos) = 0;
    virtual int ProgressPos(int id) const = 0;
};

enum class BoxIcon { Exclamation, Stop };

// A modal message box with OK, owned by `owner`'s window. `details` is shown where the
// face has room for it: Qt's details area, or after an empty line below `text`. A wait
// cursor is lifted while the box waits for OK and comes back after it.
void ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption,
                    BoxIcon icon, const std::string& details = {});

// The string `id` of the resource module; "" when it has none.
std::string LoadResourceString(int id);

// The wait cursor while it lives.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// While it lives the user's input is dropped (keys, clicks, and what came meanwhile is
// not delivered afterwards), while RepaintDuringRun lets the windows paint.
class InputBlock {
  public:
    InputBlock();
    ~InputBlock();
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;
};

// Lets pending paints happen; input stays blocked by InputBlock.
void RepaintDuringRun();

// The resource module, chosen once at start-up; every dialog, string, bitmap and icon
// comes from it. The first module file in "Resources" beside the program, in directory
// order (Qt: "*.rcc"; Windows: "*.dll", loaded as a resource module); the built-in set
// when there is none or it does not load. False: the built-in set stays.
bool LoadResourceModule(const std::string& programFolder);

// The file of the resource module in use; "" for the built-in set.
std::string ResourceModuleFile();
// Drops the chosen module: the built-in set becomes the resource module again.
void UseBuiltInResources();
// Tells the person who started the program about a problem that has no window to show it.
void ReportStartupProblem(const std::string& line);

// The language abbreviations the system gives, in the order they are tried: the user's
// interface language, then the system's, each specific then neutral, then "LOC".
std::vector<std::string> LanguageAbbreviations();

// The first "<programName><LNG>" module beside the program that loads, LNG from
// `abbreviations` in order, replaces the resource module. False when none loads.
bool LoadLanguageModule(const std::string& programFolder, const std::string& programName,
                        const std::vector<std::string>& abbreviations);

inline void DialogEvents::OnOK() {
    if (dialog) dialog->EndDialog(1);
}
inline void DialogEvents::OnCancel() {
    if (dialog) dialog->EndDialog(2);
}

}  // namespace controls
