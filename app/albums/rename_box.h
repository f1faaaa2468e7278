// The rename box: a small skinned edit opened over a thumbnail or an album tree row, with its own modal
// loop, handing the typed name to a target that accepts or refuses it.
#pragma once

#include <cstdint>

namespace hubvane {

class IRenameTarget {
  public:
    // Non-zero: the target accepted and applied the text; 0 refuses it.
    virtual int CommitRename(const char16_t* text) = 0;

  protected:
    ~IRenameTarget() = default;
};

struct RenameRequest {
    int32_t x, y;  // main window client coordinates
    int32_t width, height;
    char16_t initialText[260];
    char16_t skinFile[260];
    IRenameTarget* target;  // may be null
};

constexpr unsigned kRenameBoxTimerId = 356;
constexpr unsigned kRenameBoxDelayMs = 10;
constexpr int kRenameTextLimit = 40;

// Copies the request into the program's one request buffer and opens the box 10 ms later (timer 356 on
// the main window), after the caller's event handling. A null request is ignored.
void StartRenameBox(const RenameRequest* request);
// Runs the box to its end.
void RunRenameBox(const RenameRequest* request);

}  // namespace hubvane
