// The automation script: parsing, and running one command each time the program's thread goes idle.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/base/trace.h"
#include "platform/base/utf16.h"
#include "platform/kernel/clock.h"
#include "platform/user/automation.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/user/x11.h"

namespace platform::user {

namespace {

// Argument limits of one command, not counting the command word itself.
struct Verb {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
};
// parseScript checks commands against this table, and Runner::step carries them out by name. A new
// verb needs an entry here and a branch there; with the entry alone it would parse and then do
// nothing.
constexpr Verb kVerbs[] = {
    {"click", 1, 3},  {"doubleclick", 1, 3}, {"rightclick", 1, 3}, {"type", 2, 2},     {"key", 1, 1},
    {"select", 2, 2}, {"drag", 5, 5},        {"wait", 1, 1},       {"snapshot", 2, 2}, {"expect", 2, 2},
    {"quit", 0, 1},   {"waitfile", 1, 2},    {"waittrace", 1, 2},  {"move", 1, 3},     {"syscommand", 2, 2},
};

// The window menu's commands by name, as `syscommand` takes them.
constexpr std::pair<const char*, WPARAM> kSysCommands[] = {
    {"CLOSE", SC_CLOSE},     {"MINIMIZE", SC_MINIMIZE}, {"MAXIMIZE", SC_MAXIMIZE},
    {"RESTORE", SC_RESTORE}, {"MOVE", SC_MOVE},         {"SIZE", SC_SIZE},
};

// Two minutes of real time, for a `waitfile` or `waittrace` that gives no limit of its own.
constexpr long kDefaultWaitLimitMs = 120000;
constexpr UINT kPollMs = 20;

// Splits a line at blanks. A token that starts with a quote runs to the closing quote and may be
// empty; inside it a backslash takes the next character as it is, so \" gives a quote and \n just
// an n. Elsewhere a quote is an ordinary character: a"b c" gives the tokens a"b and c".
bool tokenize(std::string_view line, std::vector<std::string>& out, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string tok;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    tok.push_back(line[i++]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    tok.push_back(c);
                }
            }
            if (!closed) {
                error = "unterminated quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                tok.push_back(line[i++]);
        }
        out.push_back(std::move(tok));
    }
    return true;
}

// Accepts a decimal number of at most ten characters, sign included, and only if the whole text is
// used: "12" passes, "12px" and "" do not. v may have been written even when the result is false.
bool number(const std::string& s, long& v) {
    if (s.empty() || s.size() > 10) return false;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0;
}

// Lines traced since the script started that hold one `waittrace` text; counted on the tracing threads.
struct TraceCount {
    std::string text;
    // Atomic because the tracing threads add to it while the script's thread reads it.
    std::atomic<int> seen{0};
};

// The running script as a state machine. The idle hook calls step, which first settles a pending
// condition or wait and then runs one command. While a script runs, commands must not change,
// since condition points into it.
struct Runner {
    std::vector<ScriptCommand> commands;
    size_t next = 0;
    // In the ticks of kernel::now; 0 means that no `wait` is running.
    LONGLONG waitUntil = 0;
    bool finished = false;
    std::string error;
    std::ostream* log = nullptr;

    // `waitfile` / `waittrace` in progress: the command, its real-time limit and, for a trace, how many
    // lines with its text it needs (the n-th `waittrace` of a text waits for its n-th line).
    const ScriptCommand* condition = nullptr;
    std::chrono::steady_clock::time_point limit;
    TraceCount* traceCount = nullptr;
    int traceWanted = 0;
    // Held by pointer so that a count keeps its address as the vector grows: traceWaits and
    // traceCount point to it, and an atomic cannot be moved.
    std::vector<std::unique_ptr<TraceCount>> traceCounts;
    std::vector<std::pair<TraceCount*, int>> traceWaits;  // per command index; null where none
    int tapId = 0;

    // Has to run before this Runner is replaced, because the tap reads traceCounts from other
    // threads. A second call does nothing.
    void stopTap() {
        if (tapId) base::removeTraceTap(tapId);
        tapId = 0;
    }

    // Ends the script but not the program; the callers that want the program to end post the quit
    // message themselves.
    void finish() {
        finished = true;
        stopTap();
        setIdleHook(nullptr);
    }

    void fail(const ScriptCommand& c, const std::string& why) {
        error = "script line " + std::to_string(c.line) + ": " + c.verb + ": " + why;
        std::cerr << error << "\n";
        if (log) *log << error << "\n";
        finish();
        PostQuitMessage(1);
    }

    // Counts the texts of every `waittrace` from now on.
    void startTap() {
        // One entry per command, so that step can look up its wait by command index.
        traceWaits.assign(commands.size(), {nullptr, 0});
        for (size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].verb != "waittrace") continue;
            TraceCount* count = nullptr;
            for (auto& t : traceCounts)
                if (t->text == commands[i].args[0]) count = t.get();
            if (!count) {
                traceCounts.push_back(std::make_unique<TraceCount>());
                count = traceCounts.back().get();
                count->text = commands[i].args[0];
            }
            // Earlier waits for the same text raise the number: waits for A, B and A want one line
            // of A, one of B and two of A.
            int nth = 1;
            for (size_t j = 0; j < i; ++j)
                if (traceWaits[j].first == count) ++nth;
            traceWaits[i] = {count, nth};
        }
        if (traceCounts.empty()) return;
        // Added last, when the list of texts is complete, because other threads read it from then
        // on without a lock. A line counts once for a text, however often it holds it. Lines
        // traced before their `waittrace` is reached count as well.
        tapId = base::addTraceTap([counts = &traceCounts](std::string_view line) {
            for (auto& t : *counts)
                if (line.find(t->text) != std::string_view::npos) t->seen.fetch_add(1);
        });
    }

    // Whether the condition holds; false lets the thread wait a little and look again.
    bool conditionMet() {
        if (traceCount) return traceCount->seen.load() >= traceWanted;
        // With an error code, exists does not throw; a path that cannot be looked up counts as not
        // there yet.
        std::error_code ec;
        return std::filesystem::exists(condition->args[0], ec);
    }

    // True means that step may go on or be called again at once, false that the thread should
    // sleep until a message comes. On a timeout it has already called fail.
    bool pollCondition() {
        // Looked at before the limit, so a limit of 0 still gets one try.
        if (conditionMet()) {
            condition = nullptr;
            traceCount = nullptr;
            return true;
        }
        if (std::chrono::steady_clock::now() >= limit) {
            // Taken before condition is cleared, as the error message still needs the command.
            const ScriptCommand& c = *condition;
            condition = nullptr;
            traceCount = nullptr;
            fail(c, (c.verb == "waitfile" ? "no file " : "no trace line with \"") + c.args[0] +
                        (c.verb == "waitfile" ? "" : "\"") + " within the time limit");
            return true;
        }
        if (kernel::clockMode() == kernel::ClockMode::Manual) {
            // Other threads work in real time: give them a moment, and let the program's time go on.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            advanceTime(1);
            return true;
        }
        // The timer has one purpose: its message wakes the thread, which then goes idle and polls
        // again. It removes itself when it fires, and each poll sets a new one.
        SetTimer(nullptr, 0, kPollMs, [](HWND, UINT, UINT_PTR id, DWORD) { KillTimer(nullptr, id); });
        return false;
    }

    // Reports the failure itself, so a caller that gets null just skips the command.
    HWND target(const ScriptCommand& c, const std::string& spec) {
        HWND h = findWindow(base::toUtf16(spec));
        if (!h) fail(c, "no window \"" + spec + "\"");
        return h;
    }

    // One command; false when the thread should wait (a `wait` still running).
    bool step() {
        if (finished) return false;
        if (condition) {
            if (!pollCondition()) return false;
            // True came back either because the time ran out or because a manual clock was moved
            // on and the condition is still open. Only a condition that was met goes on to the
            // next command.
            if (finished || condition) return true;
        }
        if (waitUntil) {
            if (kernel::now() < waitUntil) return false;
            waitUntil = 0;
        }
        // Running out of commands posts no quit message: the program goes on without the script.
        if (next >= commands.size()) {
            finish();
            return false;
        }
        // Moved on before the command runs. If the command opens a modal box, step is entered
        // again from the box's loop and must find the following command, not this one.
        const size_t index = next++;
        const ScriptCommand& c = commands[index];
        if (log) *log << c.verb << (c.args.empty() ? "" : " " + c.args[0]) << "\n";
        const auto& a = c.args;
        HWND drawnWindow = nullptr;
        DrawnControl drawn;
        // "/@" in the first argument marks a control that its window draws itself. It is looked up
        // once here for the verbs that support it; the others pass the text to target as it
        // stands.
        const bool isDrawn = !a.empty() && a[0].find("/@") != std::string::npos;
        if (isDrawn &&
            (c.verb == "click" || c.verb == "move" || c.verb == "doubleclick" || c.verb == "rightclick" ||
             c.verb == "type" || c.verb == "select" || c.verb == "expect")) {
            if (!findDrawnControl(base::toUtf16(a[0]), drawnWindow, drawn)) {
                fail(c, "no control \"" + a[0] + "\"");
                return true;
            }
        }
        const POINT centre{(drawn.rect.left + drawn.rect.right) / 2,
                           (drawn.rect.top + drawn.rect.bottom) / 2};
        if (c.verb == "click" || c.verb == "doubleclick" || c.verb == "rightclick") {
            HWND h = isDrawn ? drawnWindow : target(c, a[0]);
            if (!h) return true;
            // Without a point, -1 and -1 are passed on for an ordinary window. The parser has
            // ruled out a lone x, so there are either no coordinates or two.
            long x = -1, y = -1;
            if (a.size() == 3 && (!number(a[1], x) || !number(a[2], y))) {
                fail(c, "bad point");
                return true;
            }
            if (isDrawn) {
                // A given point counts from the control's top left corner: 5 in a control whose
                // left edge is 40 becomes 45 in its window.
                x = a.size() == 3 ? drawn.rect.left + x : centre.x;
                y = a.size() == 3 ? drawn.rect.top + y : centre.y;
            }
            if (c.verb == "click")
                click(h, static_cast<int>(x), static_cast<int>(y));
            else if (c.verb == "doubleclick")
                doubleClick(h, static_cast<int>(x), static_cast<int>(y));
            else
                rightClick(h, static_cast<int>(x), static_cast<int>(y));
        } else if (c.verb == "move") {
            // The pointer alone, no button: hovering, and where F1 asks for help.
            HWND h = isDrawn ? drawnWindow : target(c, a[0]);
            if (!h) return true;
            long x = -1, y = -1;
            if (a.size() == 3 && (!number(a[1], x) || !number(a[2], y))) {
                fail(c, "bad point");
                return true;
            }
            RECT r{};
            if (isDrawn) {
                r = drawn.rect;
            } else {
                GetClientRect(h, &r);
            }
            POINT p{static_cast<LONG>(a.size() == 3 ? r.left + x : (r.left + r.right) / 2),
                    static_cast<LONG>(a.size() == 3 ? r.top + y : (r.top + r.bottom) / 2)};
            // The rectangle is in client coordinates, while the pointer is moved in screen
            // coordinates.
            ClientToScreen(h, &p);
            mouseMove(p);
        } else if (c.verb == "type" && isDrawn) {
            // Into the control's own edit window, else to the focus after a click on it.
            if (!drawn.textWindow) click(drawnWindow, centre.x, centre.y);
            type(drawn.textWindow, base::toUtf16(a[1]));
        } else if (c.verb == "select" && isDrawn) {
            const std::u16string item = base::toUtf16(a[1]);
            auto it = std::find_if(drawn.items.begin(), drawn.items.end(),
                                   [&](const auto& entry) { return entry.first == item; });
            if (it == drawn.items.end()) {
                fail(c, "no item \"" + a[1] + "\"");
                return true;
            }
            // The item points come from the lookup above, made before this click; they are not
            // looked up again once the popup is open.
            if (drawn.opensPopup) click(drawnWindow, centre.x, centre.y);
            click(drawnWindow, it->second.x, it->second.y);
        } else if (c.verb == "expect" && isDrawn) {
            std::string got = base::toUtf8(drawn.text);
            if (got != a[1]) fail(c, "text is \"" + got + "\", not \"" + a[1] + "\"");
        } else if (c.verb == "type") {
            if (HWND h = target(c, a[0])) type(h, base::toUtf16(a[1]));
        } else if (c.verb == "key") {
            // The braces make it a named key: `key F1` types {F1}. No window is named, unlike with
            // `type`.
            type(nullptr, u"{" + base::toUtf16(a[0]) + u"}");
        } else if (c.verb == "select") {
            // When the window was not found, target has already failed the script, so select is
            // not tried and no second error is raised.
            if (HWND h = target(c, a[0]); h && !select(h, base::toUtf16(a[1])))
                fail(c, "no item \"" + a[1] + "\"");
        } else if (c.verb == "drag") {
            // From x, y to x, y. All four are checked before the mouse does anything.
            long v[4];
            for (int i = 0; i < 4; ++i)
                if (!number(a[static_cast<size_t>(i) + 1], v[i])) {
                    fail(c, "bad point");
                    return true;
                }
            if (HWND h = target(c, a[0]))
                drag(h, POINT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1])},
                     POINT{static_cast<LONG>(v[2]), static_cast<LONG>(v[3])}, 8);
        } else if (c.verb == "wait") {
            long ms;
            if (!number(a[0], ms) || ms < 0) {
                fail(c, "bad duration");
                return true;
            }
            // A manual clock moves only when told to, so the wait is over as soon as the time has
            // been advanced.
            if (kernel::clockMode() == kernel::ClockMode::Manual) {
                advanceTime(static_cast<UINT>(ms));
            } else {
                // A thread timer wakes the loop; the virtual clock jumps straight to it.
                waitUntil = kernel::now() + ms * kernel::kTicksPerMillisecond;
                // The timer runs for at least 10 ms, so a `wait 3` can last that long if nothing
                // else wakes the thread sooner. step compares the clock itself and does not rely
                // on which message woke it.
                SetTimer(nullptr, 0, static_cast<UINT>(std::max<long>(ms, 10)),
                         [](HWND, UINT, UINT_PTR id, DWORD) { KillTimer(nullptr, id); });
                return false;
            }
        } else if (c.verb == "waitfile" || c.verb == "waittrace") {
            long ms = kDefaultWaitLimitMs;
            if (a.size() == 2 && (!number(a[1], ms) || ms < 0)) {
                fail(c, "bad time limit");
                return true;
            }
            condition = &c;
            // Real time, whatever clock the program runs on, since files and trace lines may come
            // from other threads.
            limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            if (c.verb == "waittrace") {
                traceCount = traceWaits[index].first;
                traceWanted = traceWaits[index].second;
            }
            // Tried at once, so a file that already exists or a line already traced costs no
            // delay.
            return pollCondition();
        } else if (c.verb == "snapshot") {
            HWND h = target(c, a[0]);
            if (h && !SaveWindowPng(h, a[1])) fail(c, "cannot write " + a[1]);
        } else if (c.verb == "expect") {
            HWND h = target(c, a[0]);
            if (h) {
                // Holds 511 characters and the terminator; a longer window text is cut there
                // before the comparison.
                WCHAR buf[512];
                GetWindowTextW(h, buf, 512);
                std::string got = base::toUtf8(buf);
                if (got != a[1]) fail(c, "text is \"" + got + "\", not \"" + a[1] + "\"");
            }
        } else if (c.verb == "syscommand") {
            // As the window menu's choice does.
            const auto* it = std::find_if(std::begin(kSysCommands), std::end(kSysCommands),
                                          [&](const auto& e) { return a[1] == e.first; });
            if (it == std::end(kSysCommands)) {
                fail(c, "unknown command \"" + a[1] + "\"");
                return true;
            }
            // Sent, not posted, so the window has handled the command before the next one runs.
            if (HWND h = target(c, a[0])) SendMessageW(h, WM_SYSCOMMAND, it->second, 0);
        } else if (c.verb == "quit") {
            long code = 0;
            if (!a.empty() && !number(a[0], code)) {
                fail(c, "bad exit code");
                return true;
            }
            // The hook is removed first, so no further command runs while the program is shutting
            // down.
            finish();
            PostQuitMessage(static_cast<int>(code));
        }
        return true;
    }
};

// One runner for the process. The idle hook captures nothing and reaches it through this function.
Runner& runner() {
    static Runner r;
    return r;
}

}  // namespace

// Checks the whole script before any of it runs. On an error, out keeps the commands of the lines
// before the bad one.
bool parseScript(std::string_view text, std::vector<ScriptCommand>& out, std::string& error) {
    out.clear();
    int lineNo = 0;
    size_t pos = 0;
    // With <= a last line without a newline is read too. After it pos is set past size, which ends
    // the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNo;
        std::vector<std::string> toks;
        std::string why;
        // Only a # in the first column starts a comment; after a blank it would be read as an
        // unknown command.
        if (!line.empty() && line[0] == '#') continue;
        if (!tokenize(line, toks, why)) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        }
        if (toks.empty()) continue;
        const Verb* verb = nullptr;
        for (const Verb& v : kVerbs)
            if (toks[0] == v.name) verb = &v;
        if (!verb) {
            error = "line " + std::to_string(lineNo) + ": unknown command \"" + toks[0] + "\"";
            return false;
        }
        size_t n = toks.size() - 1;
        // A point needs both coordinates, so the click verbs and `move` take one argument or
        // three; `click Main 5` is refused although two lies within the table's limits.
        if (n < verb->minArgs || n > verb->maxArgs ||
            ((toks[0].ends_with("click") || toks[0] == "move") && n == 2)) {
            error = "line " + std::to_string(lineNo) + ": wrong number of arguments for " + toks[0];
            return false;
        }
        out.push_back(ScriptCommand{toks[0], std::vector<std::string>(toks.begin() + 1, toks.end()), lineNo});
    }
    return true;
}

// A file that cannot be read leaves the runner as it was; one that does not parse replaces it with
// a finished runner that holds the error.
bool startScript(const std::string& path, std::ostream* log) {
    // Read as bytes; the carriage return of a CR LF line end is skipped by tokenize as a blank.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read script " << path << "\n";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    Runner& r = runner();
    // The old tap points into the runner that the next line overwrites, so it has to go first.
    r.stopTap();
    r = Runner{};
    std::string error;
    if (!parseScript(ss.str(), r.commands, error)) {
        std::cerr << "script " << path << ": " << error << "\n";
        r.error = error;
        r.finished = true;
        return false;
    }
    r.log = log;
    // Needs the parsed commands, and comes before the hook so that counting is under way when the
    // first command runs.
    r.startTap();
    // Reentrant: a command that opens a modal box leaves the next commands to the box's own loop.
    setIdleHook([] { return runner().step(); }, true);
    return true;
}

// Also false when no script was ever started.
bool scriptFinished() {
    return runner().finished;
}
std::string scriptError() {
    return runner().error;
}

// Takes its own options out of argv and closes the gaps: prog --headless a --script s b becomes
// prog a b with argc 3. A --script without a value after it stays for the program. The result is
// false only if a script was named and could not be started.
bool handleAutomationOptions(int& argc, char** argv) {
    bool headless = false;
    std::string script;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            script = argv[++i];
        } else {
            // out never passes i, so no argument is overwritten before it has been read.
            argv[out++] = argv[i];
        }
    }
    argc = out;
    // Keeps the rule that argv ends with a null pointer after argc has shrunk.
    argv[argc] = nullptr;
    // An unset or empty DISPLAY has the same effect as --headless.
    if (!headless && std::getenv("DISPLAY") && *std::getenv("DISPLAY")) openX11Display();
    return script.empty() || startScript(script, nullptr);
}

}  // namespace platform::user
