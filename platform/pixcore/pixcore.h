// The object framework: objects of four-character classes with a reference count, class registration
// with parent chaining, per-class data blocks, copies, names, event callbacks, numbered commands, and
// the framework's two global values. Single user-interface thread: nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::pixcore {

struct PixObject;
using PixObj = PixObject*;
// Arguments and results of every command: a number or an address.
using PixValue = std::intptr_t;

// A four-character class id as a number: the characters in memory order (so "vcap" is 0x70616376).
constexpr uint32_t PixFourCC(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

using PixProc = PixValue (*)(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2);
using PixCreateProc = PixValue (*)(PixObj object);
using PixDestroyProc = PixValue (*)(PixObj object);
using PixCopyProc = PixValue (*)(PixObj source, PixObj destination);
// Event callback of a control (3/18): (control, event, data, context).
using PixEventProc = PixValue (*)(PixObj control, PixValue event, PixValue data, PixValue context);

// The class record, fifteen words in this order. The last six belong to the framework: registration
// writes the parent class's message procedure into the first two of them (words 10 and 11).
struct PixClassDescriptor {
    uint32_t size;  // kPixClassDescriptorSize
    uint32_t reserved;
    uint32_t parentId;  // 0: a root class
    uint32_t classId;
    uint32_t dataSize;  // bytes of this class's block in every object (0: none)
    PixCreateProc create;
    PixDestroyProc destroy;
    PixCopyProc copyOnWrite;
    PixProc proc;
    PixProc framework[6];
};
constexpr uint32_t kPixClassDescriptorSize = 60;

// Registers the class (its parent must be registered; the id must be new); 1 on success, 0 otherwise.
// The descriptor must live until the class is unregistered.
PixValue Pix0RegisterClass(PixClassDescriptor* descriptor, PixValue application);
// 1 when the class was registered and no subclass remains; objects still alive keep working.
PixValue Pix0UnregisterClass(uint32_t classId);

// A new object with reference count 1: data blocks zeroed, create procedures run from the root class
// down; a create procedure answering 0 undoes the object and gives null.
PixObj Pix0CreateObj(uint32_t classId);
PixValue Pix0Retain(PixObj object);
// The last release runs the destroy procedures from the class up to the root and frees the object.
PixValue Pix0Release(PixObj object);
// A new object of the same class: data blocks copied byte for byte, the name and callback kept, then each
// class's copy procedure (source, copy) from the root down; null when one answers 0.
PixObj Pix0CopyObject(PixObj object);
// Makes the object's blocks its own (a copy shares nothing after this); 1, or 0 for null.
PixValue Pix0CopyOnWrite(PixObj object);
// Address of the block of the descriptor's class in the object; null when the object is not of that
// class (or a subclass) or the class keeps no data.
void* Pix0GetObjDataC(const PixClassDescriptor* descriptor, PixObj object);

// One command to one object: the class's procedure, which passes what it does not answer to its parent
// through framework[0]. 0 for a null object.
PixValue Pix0Inter(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2);

// Class and identity.
uint32_t Pix0ClassOf(PixObj object);
bool Pix0IsA(PixObj object, uint32_t classId);
int Pix0RefCount(PixObj object);
const char* Pix0GetName(PixObj object);  // "" when unnamed
// The event callback set with 3/18 is called with (object, event, data, context); 0 without one.
PixValue Pix0FireEvent(PixObj object, PixValue event, PixValue data);
// Objects alive now (leak checks in tests).
size_t Pix0LiveObjectCount();

// Global values (1: the control holding the mouse during a drag, 2: the focused control).
PixValue Pix0GetGValue(int index);
PixValue Pix0SetGValue(int index, PixValue value);

// Commands every object answers through the root class (group 3).
constexpr uint32_t kPixGroupElement = 3;
constexpr uint32_t kPixSetCallback = 18;  // p1 callback, p2 context; (0, 0) removes it
constexpr uint32_t kPixSetName = 20;      // p2 8-bit name
constexpr uint32_t kPixGetName = 21;      // → 8-bit name (framework addition)

}  // namespace platform::pixcore
