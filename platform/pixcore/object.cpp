// Objects, classes and dispatch of the object framework.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pixcore/pixcore.h"

namespace platform::pixcore {

namespace {

// Keeps a registry of classes, each linked to its parent, and builds objects holding one data
// block for every class from the root down to their own. Creation and copying run the class
// procedures in that order, while destruction and the undoing of a failed creation or copy run in
// reverse. A command enters at the object's own class, whose procedure may pass it to its parent
// until rootProc handles names and callbacks. Registry, live count and global values are shared by
// the whole process without locks.
struct ClassRecord {
    PixClassDescriptor* descriptor;
    ClassRecord* parent;  // null for the root class
    bool registered = true;
    int subclasses = 0;
};

// Storage made of max_align_t units suits any ordinarily aligned structure a class keeps in its
// block.
struct Block {
    ClassRecord* cls;
    std::unique_ptr<std::max_align_t[]> data;
};

PixValue rootProc(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2);

// The root has no data and no create, destroy or copy procedure, and its framework words stay null
// because nothing lies above it.
PixClassDescriptor rootDescriptor{
    kPixClassDescriptorSize, 0, 0, PixFourCC("pobj"), 0, nullptr, nullptr, nullptr, rootProc, {}};

struct Registry {
    // Records are never freed: objects of an unregistered class still reach theirs.
    std::vector<std::unique_ptr<ClassRecord>> records;
    // Holds registered classes only. The pointers survive growth of the vector, which moves the
    // owners and not the records.
    std::map<uint32_t, ClassRecord*> byId;
    ClassRecord* root = nullptr;
    size_t live = 0;
    PixValue globals[8]{};
};

Registry& registry() {
    static Registry r = [] {
        Registry reg;
        reg.records.push_back(std::make_unique<ClassRecord>(ClassRecord{&rootDescriptor, nullptr}));
        reg.root = reg.records.back().get();
        reg.byId[rootDescriptor.classId] = reg.root;
        return reg;
    }();
    return r;
}

}  // namespace

struct PixObject {
    ClassRecord* cls = nullptr;
    // The first reference belongs to whoever created or copied the object.
    int refs = 1;
    std::string name;
    PixEventProc callback = nullptr;
    PixValue context = 0;
    std::vector<Block> blocks;  // root class first
};

namespace {

// The chain from the root class down to `cls`.
std::vector<ClassRecord*> chainOf(ClassRecord* cls) {
    std::vector<ClassRecord*> chain;
    // Inserting at the front turns the upward walk round: C, B, root becomes root, B, C.
    for (ClassRecord* c = cls; c; c = c->parent) chain.insert(chain.begin(), c);
    return chain;
}

std::unique_ptr<std::max_align_t[]> newBlock(uint32_t size) {
    if (size == 0) return nullptr;
    // Rounds up to whole units: with 16-byte units, 20 bytes give (20 + 15) / 16 = 2 units.
    size_t n = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    auto p = std::make_unique<std::max_align_t[]>(n);
    std::memset(p.get(), 0, n * sizeof(std::max_align_t));
    return p;
}

void runDestroy(PixObj object) {
    // Subclasses go first, so a destroy procedure can still use its parents' data; the blocks
    // themselves are freed later with the object.
    for (auto it = object->blocks.rbegin(); it != object->blocks.rend(); ++it)
        if (it->cls->descriptor->destroy) it->cls->descriptor->destroy(object);
}

PixValue rootProc(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    if (group != kPixGroupElement) return 0;
    switch (command) {
        case kPixSetCallback:
            object->callback = reinterpret_cast<PixEventProc>(p1);
            // Removing the callback clears the context too, whatever p2 holds.
            object->context = object->callback ? p2 : 0;
            return 1;
        case kPixSetName:
            // The text is copied, so the caller's buffer may go afterwards.
            object->name = p2 ? reinterpret_cast<const char*>(p2) : "";
            return 1;
        case kPixGetName:
            // The address is good only until the name changes or the object is freed.
            return reinterpret_cast<PixValue>(object->name.c_str());
        default:
            return 0;
    }
}

}  // namespace

PixValue Pix0RegisterClass(PixClassDescriptor* descriptor, PixValue /*application*/) {
    // Every check comes before the first write, so a refused registration leaves the descriptor
    // and the registry unchanged.
    if (!descriptor || descriptor->size != kPixClassDescriptorSize || !descriptor->proc) return 0;
    Registry& r = registry();
    if (r.byId.count(descriptor->classId)) return 0;
    ClassRecord* parent = r.root;
    if (descriptor->parentId) {
        auto it = r.byId.find(descriptor->parentId);
        if (it == r.byId.end()) return 0;
        parent = it->second;
    }
    // Both words: callers of either convention find the parent's procedure.
    descriptor->framework[0] = parent->descriptor->proc;
    descriptor->framework[1] = parent->descriptor->proc;
    r.records.push_back(std::make_unique<ClassRecord>(ClassRecord{descriptor, parent}));
    r.byId[descriptor->classId] = r.records.back().get();
    // This count keeps the parent from being unregistered while a subclass depends on it.
    ++parent->subclasses;
    return 1;
}

PixValue Pix0UnregisterClass(uint32_t classId) {
    Registry& r = registry();
    auto it = r.byId.find(classId);
    // The root is refused as well as unknown classes and those with subclasses.
    if (it == r.byId.end() || it->second == r.root || it->second->subclasses > 0) return 0;
    it->second->registered = false;
    if (it->second->parent) --it->second->parent->subclasses;
    // Only the id is forgotten. It may be registered again with a new record, while older objects
    // keep pointing to the old one.
    r.byId.erase(it);
    return 1;
}

PixObj Pix0CreateObj(uint32_t classId) {
    Registry& r = registry();
    auto it = r.byId.find(classId);
    if (it == r.byId.end()) return nullptr;
    auto* object = new PixObject;
    object->cls = it->second;
    // All blocks exist before the first create procedure runs, so a procedure finds its own block
    // and its parents' in place.
    for (ClassRecord* c : chainOf(it->second))
        object->blocks.push_back({c, newBlock(c->descriptor->dataSize)});
    ++r.live;
    for (size_t i = 0; i < object->blocks.size(); ++i) {
        PixCreateProc create = object->blocks[i].cls->descriptor->create;
        if (create && create(object) == 0) {
            // Undo the classes already made, newest first.
            for (size_t j = i; j-- > 0;)
                if (object->blocks[j].cls->descriptor->destroy)
                    object->blocks[j].cls->descriptor->destroy(object);
            delete object;
            --r.live;
            return nullptr;
        }
    }
    return object;
}

PixValue Pix0Retain(PixObj object) {
    if (!object) return 0;
    return ++object->refs;
}

PixValue Pix0Release(PixObj object) {
    if (!object) return 0;
    if (--object->refs > 0) return object->refs;
    // The destroy procedures run while the object is still whole, with its count already at 0.
    runDestroy(object);
    delete object;
    --registry().live;
    return 0;
}

PixObj Pix0CopyObject(PixObj source) {
    if (!source) return nullptr;
    // The copy starts with a reference count of 1, however many references the source has.
    auto* copy = new PixObject;
    copy->cls = source->cls;
    copy->name = source->name;
    copy->callback = source->callback;
    copy->context = source->context;
    for (const Block& b : source->blocks) {
        Block nb{b.cls, newBlock(b.cls->descriptor->dataSize)};
        // A pointer kept in a block is now shared with the source until the class's copy
        // procedure, run below, gives the copy its own.
        if (b.data) std::memcpy(nb.data.get(), b.data.get(), b.cls->descriptor->dataSize);
        copy->blocks.push_back(std::move(nb));
    }
    ++registry().live;
    for (size_t i = 0; i < copy->blocks.size(); ++i) {
        PixCopyProc cp = copy->blocks[i].cls->descriptor->copyOnWrite;
        if (cp && cp(source, copy) == 0) {
            // Only the classes whose copy ran own anything in the copy.
            for (size_t j = i; j-- > 0;)
                if (copy->blocks[j].cls->descriptor->destroy) copy->blocks[j].cls->descriptor->destroy(copy);
            delete copy;
            --registry().live;
            return nullptr;
        }
    }
    return copy;
}

PixValue Pix0CopyOnWrite(PixObj object) {
    // Copies never share blocks with their source, so there is nothing left to separate.
    return object ? 1 : 0;
}

void* Pix0GetObjDataC(const PixClassDescriptor* descriptor, PixObj object) {
    if (!descriptor || !object) return nullptr;
    // The match is by descriptor address, not by class id, so the caller must pass the very
    // descriptor that was registered.
    for (Block& b : object->blocks)
        if (b.cls->descriptor == descriptor) return b.data.get();
    return nullptr;
}

PixValue Pix0Inter(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    if (!object) return 0;
    // Nothing here walks the chain; a command reaches a parent only if the class's procedure
    // forwards it.
    return object->cls->descriptor->proc(object, group, command, p1, p2);
}

uint32_t Pix0ClassOf(PixObj object) {
    return object ? object->cls->descriptor->classId : 0;
}

bool Pix0IsA(PixObj object, uint32_t classId) {
    if (!object) return false;
    // Follows the records rather than the id map, so it also works for classes unregistered since.
    for (ClassRecord* c = object->cls; c; c = c->parent)
        if (c->descriptor->classId == classId) return true;
    return false;
}

int Pix0RefCount(PixObj object) {
    return object ? object->refs : 0;
}

const char* Pix0GetName(PixObj object) {
    return object ? object->name.c_str() : "";
}

PixValue Pix0FireEvent(PixObj object, PixValue event, PixValue data) {
    if (!object || !object->callback) return 0;
    // The answer is the callback's own, so a 0 may also come from a callback that ran.
    return object->callback(object, event, data, object->context);
}

size_t Pix0LiveObjectCount() {
    return registry().live;
}

PixValue Pix0GetGValue(int index) {
    // An index outside 0 to 7 reads as 0, just like a slot never set.
    if (index < 0 || index >= 8) return 0;
    return registry().globals[index];
}

PixValue Pix0SetGValue(int index, PixValue value) {
    if (index < 0 || index >= 8) return 0;
    PixValue old = registry().globals[index];
    registry().globals[index] = value;
    // Returning the previous value lets a caller put it back later.
    return old;
}

}  // namespace platform::pixcore
