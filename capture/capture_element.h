// Inside the plug-in: the class record, the element's place on its host window, and the command table.
#pragma once

#include "capture/capture_session.h"
#include "platform/pixcore/pixcore.h"

namespace capture {

using platform::pixcore::PixClassDescriptor;
using platform::pixcore::PixObj;

// The class record handed to the framework (word 10 holds the parent's procedure once registered).
extern PixClassDescriptor CaptureClassDescriptor;

PixValue CreateCaptureElement(PixObj object);
PixValue DestroyCaptureElement(PixObj object);
PixValue CopyCaptureElement(PixObj source, PixObj destination);
PixValue CaptureElementProc(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2);

// The session of an object (null when it has none).
CaptureSession* sessionOf(PixObj object);
// {x, y, x + w, y + h} from the framework's position and size answers.
RECT elementRect(PixObj object);
// The window the preview lives on: container → window object → handle; null when a step gives null.
HWND hostWindowOf(PixObj object);

// How a group-48 command answers its sender.
enum class CommandRoute : uint8_t {
    Own,         // the handler's result
    ThenParent,  // the handler runs, then the parent's result
    ParentOnly,  // no handler
};

struct CommandCall {
    PixObj object;
    CaptureSession& session;
    const RECT& rect;  // the element rectangle
    PixValue p1, p2;
};

struct CaptureCommandRow {
    VcapCommand command;
    CommandRoute route;
    PixValue (*handler)(CommandCall& call);  // null for ParentOnly
};

// Rows for commands 0 .. 87.
extern const CaptureCommandRow kCaptureCommands[kCaptureCommandCount];

}  // namespace capture
