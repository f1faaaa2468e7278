// Input injection and automation for tests and for people without a display: find controls, click,
// drag, type, select, pump, move the clock, record message boxes, and run `--script FILE`.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/user_types.h"

namespace platform::user {

// A message box as the program asked for it, and the answer it got.
struct MessageBoxRecord {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
    int answer;
};
std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();
// Chooses the answer of later message boxes; without one, the default button answers.
void setMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler);

// Called on the thread whenever its message retrieval is about to wait (the queue is empty and no timer
// is due): tests and scripts drive a running modal loop from here. The hook answers true when it did
// something (retrieval looks again and may call it again), false to let the thread wait. Null removes it.
// A reentrant hook is also called by a loop nested in one of its calls (a modal box that a click of the
// hook opened); otherwise such a loop waits without it.
void setIdleHook(std::function<bool()> hook, bool reentrant = false);
// Called after a dialog is created (its WM_INITDIALOG done).
void setWindowCreatedHook(std::function<void(HWND)> hook);
void automationWindowCreated(HWND hwnd);

// Finds a window: "#1003" by control id, "class:Button" by class, otherwise by window text (a '&' that
// marks a mnemonic is ignored). "A/B" looks for B inside the window A. Searches the descendants of
// `root`, or every top-level window (active one first) for a null root.
HWND findWindow(std::u16string_view spec, HWND root = nullptr);

// A control drawn inside a window instead of being one (a skin control): its place in the window's client
// area, the window that takes its typed text (an edit's, if any), its text, and for controls with items
// the point a user clicks to choose each one (after a click on the control when it opens a popup first).
struct DrawnControl {
    RECT rect{};
    HWND textWindow = nullptr;
    std::u16string text;
    bool opensPopup = false;
    std::vector<std::pair<std::u16string, POINT>> items;
};
// The framework that draws such controls registers the finder: the control `name` of `window`, false when
// it has none. Null removes it.
using DrawnControlFinder = std::function<bool(HWND window, std::string_view name, DrawnControl& out)>;
void setDrawnControlFinder(DrawnControlFinder finder);
// "WINDOW/@name" (WINDOW as findWindow takes it): the window and its drawn control; false without "/@",
// or when the window or the control is missing.
bool findDrawnControl(std::u16string_view path, HWND& window, DrawnControl& out);

// Mouse input at a point of the window's client area (centre for (-1, -1)), in screen order:
// WM_MOUSEMOVE, activation, button down and up, each dispatched before the next is made. The
// target is the window under the point, or the capture window.
void click(HWND hwnd, int x = -1, int y = -1);
void rightClick(HWND hwnd, int x = -1, int y = -1);
void doubleClick(HWND hwnd, int x = -1, int y = -1);
// Button down at `from`, `steps` moves to `to`, button up (client coordinates of hwnd).
void drag(HWND hwnd, POINT from, POINT to, int steps = 4);
void mouseMove(POINT screen);
void mouseButton(POINT screen, UINT downOrUpMessage);
// Keyboard input to the focus window (after focusing `hwnd` when it is not null): text as characters,
// "{ENTER}", "{ESC}", "{TAB}", "{BACK}", "{DEL}", "{LEFT}", "{RIGHT}", "{UP}", "{DOWN}", "{HOME}", "{END}",
// "{SPACE}", "{F1}", "{F4}" as keys; "{ALT+F4}" and the like with Alt held.
void type(HWND hwnd, std::u16string_view text);
void pressKey(UINT vk);
// The key with Alt held, to the focus window: WM_SYSKEYDOWN and WM_SYSKEYUP with the context bit.
void pressAltKey(UINT vk);
// The key's state alone, no message (a key held while a long operation polls GetAsyncKeyState).
void holdKey(UINT vk, bool down);
// A user's choice of the item with this text in a combo box, list view, tree view or tab control, with
// the notifications the user's clicks would give. False when no item matches.
bool select(HWND control, std::u16string_view item);

// Handles everything that is ready (sent, posted, paint, due timers) without waiting; returns the number of
// messages dispatched. Stops at WM_QUIT (left in the queue).
int pumpUntilIdle();
// Moves the virtual clock forward, stopping at each due timer of the thread to dispatch it.
void advanceTime(UINT milliseconds);

// Scripts: one command a line (see the README): click, doubleclick, rightclick, type, key, select, drag,
// wait, waitfile, waittrace, snapshot, expect, syscommand, quit. A CONTROL "WINDOW/@name" is a drawn control
// of that window for click, doubleclick, rightclick (at its centre, or at X Y inside it), type, select (its
// items, chosen with the clicks a user makes) and expect (its text). Lines starting with '#' and empty lines
// are skipped. "waitfile PATH [MS]" waits until PATH exists; "waittrace TEXT [MS]" until a traced line
// (platform traces, debug output) holds TEXT, counted from the script's start: its n-th use for one text
// waits for the n-th such line. Either fails the script after MS of real time (default two minutes).
struct ScriptCommand {
    std::string verb;
    std::vector<std::string> args;
    int line;
};
// Parses a script; an unknown verb or a missing argument is an error message naming the line.
bool parseScript(std::string_view text, std::vector<ScriptCommand>& out, std::string& error);
// Runs the script from the thread's idle hook, one command each time the program waits, so it works
// inside the program's own (and nested) message loops. `log` receives one line per command.
// Program options: takes "--script FILE" and "--headless" out of argv and starts the script; false and
// a message on stderr when the file cannot be read or parsed.
bool startScript(const std::string& path, std::ostream* log = nullptr);
bool handleAutomationOptions(int& argc, char** argv);
// True once a script has run to its end (or failed); the failure text, if any.
bool scriptFinished();
std::string scriptError();

}  // namespace platform::user
