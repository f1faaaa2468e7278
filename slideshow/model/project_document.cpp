// The project file's document level (declaration, edition comment, root and version), the header
// element and the effect clip elements.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/runtime.h"
#include "slideshow/model/project_names.h"
#include "slideshow/model/project_values.h"
#include "slideshow/model/text_field.h"
#include "slideshow/model/timeline.h"

namespace SLIDESHOW {

using platform::com::BSTR;
using platform::com::SysAllocString;
using platform::com::SysFreeString;
using platform::com::VARIANT;
using namespace platform::msxml;

namespace {

// The calling thread inside a COM apartment for one load or save.
class Apartment {
  public:
    // CoInitialize answers S_FALSE when the thread is already in an apartment; that passes
    // SUCCEEDED and must still be paired with CoUninitialize. A real failure, such as a thread
    // already in the other concurrency model, must not be paired, so the outcome is kept for the
    // destructor.
    Apartment() : entered_(SUCCEEDED(platform::com::CoInitialize(nullptr))) {}
    // A copy would leave the apartment twice for a single entry.
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (entered_) platform::com::CoUninitialize();
    }

  private:
    bool entered_;
};

// A VT_BSTR variant for the length of one call.
class PathVariant {
  public:
    // A null from SysAllocString throws before the object is complete, so the destructor does not
    // run and nothing is left to free. Both callers turn away a null path before they get here.
    explicit PathVariant(const char16_t* path) {
        v_.vt = platform::com::VT_BSTR;
        v_.bstrVal = SysAllocString(path);
        if (!v_.bstrVal) throw DomFailure{};
    }
    // The string has one owner; a copy would free the same BSTR twice.
    PathVariant(const PathVariant&) = delete;
    PathVariant& operator=(const PathVariant&) = delete;
    ~PathVariant() { SysFreeString(v_.bstrVal); }
    const VARIANT& get() const { return v_; }

  private:
    VARIANT v_{};
};

// Eight hex digits, zero-padded, so the value 1 gives "0x00000001". That is 10 characters and a
// terminator, which fits the 16. The text is plain ASCII, so widening it char by char is exact.
std::u16string versionText(uint32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", version);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The text is for people reading the file: LoadFromXML takes the edition from the root's version
// attribute and does not look at this comment.
const char16_t* editionComment(SLWVERSION version) {
    switch (version) {
        case SLWVERSION_V1_QUORIN:
            return u"SlideShow v1.0 For Quorin";
        case SLWVERSION_V1_LUMPV:
            return u"SlideShow v1.0 For Lumora Picvault";
        default:
            return u"SlideShow v1.0";
    }
}

// The project folder: drive and directory of the path, with the trailing separator.
std::u16string folderOf(const std::u16string& path) {
    // Either separator counts, and the last one wins: "C:/show/a.xml" gives "C:/show/".
    const size_t cut = path.find_last_of(u"\\/");
    if (cut != std::u16string::npos) return path.substr(0, cut + 1);
    // With no separator a drive prefix is still kept, so "C:a.xml" gives "C:", while a bare
    // "a.xml" gives an empty folder.
    return path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : std::u16string();
}

// A processing instruction (with a target) or a comment (without), appended to the document.
void appendLeaf(const DomDocument& doc, const char16_t* target, const char16_t* data) {
    // A null target selects the comment form; t then stays null, which SysFreeString accepts.
    BSTR t = target ? SysAllocString(target) : nullptr;
    BSTR d = SysAllocString(data);
    DomNode node;
    const HRESULT hr =
        target ? doc->createProcessingInstruction(t, d, node.put()) : doc->createComment(d, node.put());
    // Both strings are freed before the result is checked, because check throws and would skip the
    // frees.
    SysFreeString(t);
    SysFreeString(d);
    xml::check(hr);
    if (!node) throw DomFailure{};
    // Nodes go to the end of the document, so the order of the calls is the order in the file.
    xml::check(doc->appendChild(node.get(), nullptr));
}

// The attribute "Version" of the root, or false when it is absent.
bool versionAttribute(const DomNode& root, std::u16string* text) {
    platform::com::Ptr<IXMLDOMNamedNodeMap> map;
    xml::check(root->get_attributes(map.put()));
    if (!map) return false;
    BSTR name = SysAllocString(names::kVersion);
    DomNode attribute;
    // A missing attribute may come back as a success code with a null node, so the pointer is
    // tested as well as the result.
    const HRESULT hr = map->getNamedItem(name, attribute.put());
    SysFreeString(name);
    xml::check(hr);
    if (!attribute) return false;
    VARIANT v{};
    xml::check(attribute->get_nodeValue(&v));
    if (v.vt != platform::com::VT_BSTR) return false;
    *text = v.bstrVal ? std::u16string(v.bstrVal) : std::u16string();
    // The variant owns its string; the text has been copied out by now.
    platform::com::VariantClear(&v);
    return true;
}

// Compares against the exact text that versionText writes, so a shorter spelling such as "0x1"
// matches nothing.
SLWVERSION versionOf(const std::u16string& text) {
    for (SLWVERSION v : {SLWVERSION_V1, SLWVERSION_V1_QUORIN, SLWVERSION_V1_LUMPV, SLWVERSION_V1_DESKTOP})
        if (text == versionText(v)) return v;
    // An unknown version is read as the plain edition instead of failing the load.
    return SLWVERSION_V1;
}

// Sides are found by name, so their order in the file does not matter. A side that is absent keeps
// the value the caller put in the rectangle, and text that is not a number throws.
void readRect(const DomNode& node, RECT& rect) {
    // Must stay in the order of names::kRectChildren, since the index found there picks the
    // pointer: "Right" is 2 and lands in rect.right.
    LONG* sides[] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
    for (xml::Children walkI(node); walkI.next();) {
        const DomNode child = walkI.node();
        const int side = xml::indexOf(names::kRectChildren, xml::nameOf(child));
        if (side >= 0) *sides[side] = xml::readInt32(child);
    }
}

// Works like readRect: unknown children are skipped and a missing coordinate keeps its earlier
// value.
void readPoint(const DomNode& node, POINT& point) {
    for (xml::Children walkI(node); walkI.next();) {
        const DomNode child = walkI.node();
        const int axis = xml::indexOf(names::kPointChildren, xml::nameOf(child));
        if (axis == names::kX) point.x = xml::readInt32(child);
        if (axis == names::kY) point.y = xml::readInt32(child);
    }
}

}  // namespace

// The document.

bool CSLWTimeLine::SaveToXML(const char16_t* path) {
    // The DOM helpers report failure by throwing DomFailure; the catch below turns that, and
    // exhausted memory, into a plain false.
    try {
        if (!path) return false;
        // Declared before the DOM pointers so that it is destroyed after them: the interfaces must
        // be released while the thread is still in its apartment.
        const Apartment apartment;
        const DomDocument doc = xml::createDocument();
        // The document is itself a node, which lets the root be added with the same helper as the
        // elements below it.
        const DomNode docNode(static_cast<IXMLDOMNode*>(doc.get()));
        // XML allows the declaration only at the very start, so this goes before the comment and
        // the root.
        appendLeaf(doc, u"xml", u"version='1.0'");
        appendLeaf(doc, nullptr, editionComment(version_));
        DomNode root;
        AddValueElement(doc, docNode, names::kRoot, Value::none(), &root);
        const std::u16string version = versionText(version_);
        AddValueAttribute(doc, root, names::kVersion, Value::string(version.c_str()));
        // The header must be the root's first child, because LoadFromXML looks for it there and
        // starts its walk for tracks after it.
        if (!header_.Save(version_, doc, root)) return false;
        DomNode videoTracks, audioTracks;
        // The container is written even when there are no tracks.
        AddValueElement(doc, root, names::kDocument[names::kVideoTracks], Value::none(), &videoTracks);
        // The position in the list, counted from 0, is passed as the track's id.
        for (uint32_t i = 0; i < videoTracks_.size(); ++i)
            videoTracks_.at(i)->Save(version_, doc, videoTracks, static_cast<int>(i));
        AddValueElement(doc, root, names::kDocument[names::kAudioTracks], Value::none(), &audioTracks);
        for (uint32_t i = 0; i < audioTracks_.size(); ++i)
            audioTracks_.at(i)->Save(version_, doc, audioTracks, static_cast<int>(i));
        const PathVariant target(path);
        // Up to here the tree exists only in memory; a failure before this call leaves the target
        // file untouched.
        return SUCCEEDED(doc->save(target.get()));
    } catch (...) {
        return false;
    }
}

bool CSLWTimeLine::LoadFromXML(const char16_t* path) {
    try {
        if (!path) return false;
        const std::u16string folder = folderOf(path);
        // Must outlive the document and node pointers below, as in SaveToXML.
        const Apartment apartment;
        const DomDocument doc = xml::createDocument();
        VARIANT_BOOL loaded = platform::com::VARIANT_FALSE;
        const PathVariant source(path);
        // The test is for S_OK and not SUCCEEDED, because MSXML answers S_FALSE, a success code,
        // for a file it cannot parse.
        if (doc->load(source.get(), &loaded) != S_OK || loaded != platform::com::VARIANT_TRUE) return false;
        DomNode root;
        xml::check(doc->get_documentElement(root.put()));
        if (!root || xml::nameOf(root) != names::kRoot) return false;
        // A root without a version attribute leaves the timeline at SLWVERSION_NONE and fails the
        // load.
        version_ = SLWVERSION_NONE;
        std::u16string version;
        if (!versionAttribute(root, &version)) return false;
        version_ = versionOf(version);
        DomNode header;
        xml::check(root->get_firstChild(header.put()));
        // The header is expected by position as well as by name. It is loaded before any track
        // because its clip root path flag decides how the tracks are completed.
        if (!header || xml::nameOf(header) != names::kDocument[names::kHeader]) return false;
        if (!header_.Load(version_, header)) return false;
        const bool fillRoots = header_.GetbClipRootPathEnabled();
        // Starts at index 1, since child 0 is the header read above. Children with other names are
        // passed over.
        for (xml::Children walkI(root, 1); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(names::kDocument, xml::nameOf(child));
            if (which == names::kVideoTracks) {
                // Each child is handed to a track whatever its element name; it is up to the
                // track's Load to accept it.
                for (xml::Children walkT(child); walkT.next();) {
                    CSLWTLVideoTrack* track = nullptr;
                    // The edition picks the class, so version_ has to be settled before this
                    // point. The Quorin and desktop editions share one track class.
                    switch (version_) {
                        case SLWVERSION_V1_QUORIN:
                        case SLWVERSION_V1_DESKTOP:
                            track = new (std::nothrow) CSLWTLVideoTrackOne4Quorin;
                            break;
                        case SLWVERSION_V1_LUMPV:
                            track = new (std::nothrow) CSLWTLVideoTrackOne4LumPV;
                            break;
                        default:
                            track = new (std::nothrow) CSLWTLVideoTrack;
                            break;
                    }
                    if (!track) continue;
                    // Until the list accepts the track this function owns it, so a failed load
                    // deletes it and ends the whole load.
                    if (!track->Load(version_, walkT.node())) {
                        delete track;
                        return false;
                    }
                    // Only an empty root path is replaced, by the folder of the project file; a
                    // path stored in the file wins.
                    if (fillRoots && !track->GetszRootPath()[0]) track->PutszRootPath(folder.c_str());
                    // On success the timeline takes the track over. When it is refused, it is
                    // still owned here and is deleted, and the load goes on.
                    if (!AddVideoTrack(track)) delete track;
                }
            } else if (which == names::kAudioTracks) {
                // Audio tracks follow the same ownership and root path rules, but one class serves
                // all editions.
                for (xml::Children walkT(child); walkT.next();) {
                    auto* track = new (std::nothrow) CSLWTLAudioTrack;
                    if (!track) continue;
                    if (!track->Load(version_, walkT.node())) {
                        delete track;
                        return false;
                    }
                    if (fillRoots && !track->GetszRootPath()[0]) track->PutszRootPath(folder.c_str());
                    if (!AddAudioTrack(track)) delete track;
                }
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The header.

bool CSLWTLHeader::Save(SLWVERSION, DomDocument doc, DomNode parent) {
    try {
        using namespace names;
        DomNode header;
        AddValueElement(doc, parent, kDocument[names::kHeader], Value::none(), &header);
        // The order must match the enumerators from kRepeated to kClipRootPathEnabled, which index
        // both this array and the name table. Load keeps the same order in its array of pointers;
        // a new flag has to go into both arrays and the table.
        const bool flags[] = {bRepeated_,          bWinded_,       bEndFrameKept_,   bFilterEnabled_,
                              bTransitionEnabled_, bTitleEnabled_, bPanCropEnabled_, bClipRootPathEnabled_};
        for (int i = kRepeated; i <= kClipRootPathEnabled; ++i)
            AddValueElement(doc, header, kHeaderChildren[i], Value::boolean(flags[i]));
        // The unsigned colour passes through int32_t, so a value with the top bit set is written
        // as a negative number. Load casts it back to the same bits.
        AddValueElement(doc, header, kHeaderChildren[kBackColor],
                        Value::number(static_cast<int32_t>(bkColor_)));
        // This element is both a container and the carrier of the enabling attribute, so it is
        // created without a value first.
        DomNode random;
        AddValueElement(doc, header, kHeaderChildren[kRandomTransition], Value::none(), &random);
        AddValueAttribute(doc, random, kEnabled, Value::boolean(bRandomTransitionEnabled_));
        AddValueElement(doc, random, kRandomChildren[kHeaderEnabled],
                        Value::boolean(bRandomHeaderTransitionEnabled_));
        AddValueElement(doc, random, kRandomChildren[kTailerEnabled],
                        Value::boolean(bRandomTailerTransitionEnabled_));
        // Written as a signed number too: 3000000000 is stored as -1294967296, and the cast in
        // Load restores it.
        AddValueElement(doc, random, kRandomChildren[kDefDuration],
                        Value::number(static_cast<int32_t>(dwDefTransitionDuration_)));
        return true;
    } catch (...) {
        return false;
    }
}

// Fields whose elements are absent keep their present values, and unknown elements are ignored. A
// failure part way leaves the fields already read in place.
bool CSLWTLHeader::Load(SLWVERSION, DomNode node) {
    try {
        using namespace names;
        bool* flags[] = {&bRepeated_,          &bWinded_,       &bEndFrameKept_,   &bFilterEnabled_,
                         &bTransitionEnabled_, &bTitleEnabled_, &bPanCropEnabled_, &bClipRootPathEnabled_};
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(kHeaderChildren, xml::nameOf(child));
            // The enumerators begin at 0, so the index serves the pointer array directly, and the
            // lower bound also drops a name that was not found.
            if (which >= kRepeated && which <= kClipRootPathEnabled) {
                *flags[which] = xml::readBool(child);
            } else if (which == kBackColor) {
                bkColor_ = static_cast<COLORREF>(xml::readInt32(child));
            } else if (which == kRandomTransition) {
                // The first attribute, whatever its name.
                platform::com::Ptr<IXMLDOMNamedNodeMap> map;
                xml::check(child->get_attributes(map.put()));
                DomNode first;
                if (map) xml::check(map->get_item(0, first.put()));
                // Without an attribute the header is refused, unlike a missing child element,
                // which is tolerated.
                if (!first) return false;
                VARIANT v{};
                xml::check(first->get_nodeValue(&v));
                if (v.vt != platform::com::VT_BSTR) return false;
                // Only the exact text "true" switches it on; another text or an empty one means
                // off.
                bRandomTransitionEnabled_ = v.bstrVal && std::u16string(v.bstrVal) == u"true";
                platform::com::VariantClear(&v);
                // These children are matched by name in any order, and those missing leave their
                // settings alone.
                for (xml::Children walkR(child); walkR.next();) {
                    const DomNode item = walkR.node();
                    switch (xml::indexOf(kRandomChildren, xml::nameOf(item))) {
                        case kHeaderEnabled:
                            bRandomHeaderTransitionEnabled_ = xml::readBool(item);
                            break;
                        case kTailerEnabled:
                            bRandomTailerTransitionEnabled_ = xml::readBool(item);
                            break;
                        case kDefDuration:
                            dwDefTransitionDuration_ = static_cast<DWORD>(xml::readInt32(item));
                            break;
                        default:
                            break;
                    }
                }
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Effect clips.

bool CSLWTLEffectClip::Save(SLWVERSION, DomDocument doc, DomNode parent, int id) {
    try {
        using namespace names;
        // As an unsigned number, a negative type turns into a huge one and fails the range check.
        // A title has a null name in the table, so it is refused before anything is added to the
        // parent.
        const auto kind = static_cast<uint32_t>(desc_.type);
        if (kind > LUMEFFECT::kPanCrop || !kEffectElements[kind]) return false;
        DomNode element;
        AddValueElement(doc, parent, kEffectElements[kind], Value::none(), &element);
        // An id of -1 means that the element gets no id attribute.
        if (id != -1) AddValueAttribute(doc, element, kId, Value::number(id));
        AddValueElement(doc, element, kEffectChildren[kStartTime],
                        Value::number(static_cast<int32_t>(dwStartTime_)));
        AddValueElement(doc, element, kEffectChildren[kEndTime],
                        Value::number(static_cast<int32_t>(dwEndTime_)));
        AddValueElement(doc, element, kEffectChildren[kEffectId], Value::string(desc_.szName));
        // A missing or too short parameter block is written as 0. Otherwise its first four bytes
        // are the transition's mode or the filter's intensity.
        int32_t word = 0;
        if (desc_.pParam && blockSize_ >= sizeof word) word = *static_cast<const int32_t*>(desc_.pParam);
        if (kind == LUMEFFECT::kTransition)
            AddValueElement(doc, element, kEffectChildren[kMode], Value::number(word));
        if (kind == LUMEFFECT::kFilter)
            AddValueElement(doc, element, kEffectChildren[kIntensity], Value::number(word));
        // From here on only pan/crop has anything left to write.
        if (kind != LUMEFFECT::kPanCrop) return true;
        PanCropParams p{};
        // The size must match exactly before the block is read as PanCropParams; if it does not,
        // the zeroed structure is written.
        if (desc_.pParam && blockSize_ == sizeof p) p = *static_cast<const PanCropParams*>(desc_.pParam);
        for (const auto& [name, rect] : {std::pair{kEffectChildren[kBeginRect], p.rtBegin},
                                         std::pair{kEffectChildren[kEndRect], p.rtEnd}}) {
            DomNode r;
            AddValueElement(doc, element, name, Value::none(), &r);
            // Same order as names::kRectChildren, so that s picks both the name and its side.
            const LONG sides[] = {rect.left, rect.top, rect.right, rect.bottom};
            for (int s = 0; s < 4; ++s) AddValueElement(doc, r, kRectChildren[s], Value::number(sides[s]));
        }
        for (const auto& [name, point] : {std::pair{kEffectChildren[kBeginCenterPoint], p.ptBeginCenter},
                                          std::pair{kEffectChildren[kEndCenterPoint], p.ptEndCenter}}) {
            DomNode pt;
            AddValueElement(doc, element, name, Value::none(), &pt);
            AddValueElement(doc, pt, kPointChildren[kX], Value::number(point.x));
            AddValueElement(doc, pt, kPointChildren[kY], Value::number(point.y));
        }
        AddValueElement(doc, element, kEffectChildren[kBeginAngle], Value::number(p.lBeginAngle));
        AddValueElement(doc, element, kEffectChildren[kEndAngle], Value::number(p.lEndAngle));
        AddValueElement(doc, element, kEffectChildren[kSlowIn], Value::boolean(p.bSlowIn != 0));
        AddValueElement(doc, element, kEffectChildren[kSlowOut], Value::boolean(p.bSlowOut != 0));
        return true;
    } catch (...) {
        return false;
    }
}

// The times go straight into the clip, while name, mode, intensity and geometry are gathered in
// locals and handed over together at the end.
bool CSLWTLEffectClip::Load(SLWVERSION, DomNode node) {
    try {
        using namespace names;
        const std::u16string element = xml::nameOf(node);
        // Containers hand over every child: a name of none of the three keeps the clip's kind (which the
        // track sets to its container's).
        const int named = xml::indexOf(kEffectElements, element);
        const auto kind = named >= 0 ? static_cast<LUMEFFECT::tag_EFFECTTYPE>(named) : desc_.type;
        std::u16string name;
        int32_t mode = 0, intensity = 0;
        // Zeroed first, so geometry that the element lacks comes out as 0 and not as the clip's
        // previous values.
        PanCropParams p{};
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(kEffectChildren, xml::nameOf(child));
            // These fields are read for every kind. Here continue moves on to the next child, and
            // break only falls through to the geometry below.
            switch (which) {
                case kStartTime:
                    PutdwStartTime(static_cast<DWORD>(xml::readInt32(child)));
                    continue;
                case kEndTime:
                    PutdwEndTime(static_cast<DWORD>(xml::readInt32(child)));
                    continue;
                case kEffectId:
                    name = xml::readText(child);
                    continue;
                case kMode:
                    mode = xml::readInt32(child);
                    continue;
                case kIntensity:
                    intensity = xml::readInt32(child);
                    continue;
                default:
                    break;
            }
            // Other kinds skip geometry without parsing it, so a malformed rectangle inside a
            // filter does not fail the load.
            if (kind != LUMEFFECT::kPanCrop) continue;
            switch (which) {
                case kBeginRect:
                    readRect(child, p.rtBegin);
                    break;
                case kEndRect:
                    readRect(child, p.rtEnd);
                    break;
                case kBeginCenterPoint:
                    readPoint(child, p.ptBeginCenter);
                    break;
                case kEndCenterPoint:
                    readPoint(child, p.ptEndCenter);
                    break;
                case kBeginAngle:
                    p.lBeginAngle = xml::readInt32(child);
                    break;
                case kEndAngle:
                    p.lEndAngle = xml::readInt32(child);
                    break;
                case kSlowIn:
                    p.bSlowIn = xml::readBool(child) ? 1 : 0;
                    break;
                case kSlowOut:
                    p.bSlowOut = xml::readBool(child) ? 1 : 0;
                    break;
                default:
                    break;
            }
        }
        LUMEFFECT::tag_EffectDesc desc{};
        detail::copyText(desc.szName, LUMEFFECT::kEffectNameLength, name.c_str());
        desc.type = kind;
        // The block points at a local of this function and is valid only until it returns.
        desc.pParam = kind == LUMEFFECT::kPanCrop  ? static_cast<void*>(&p)
                      : kind == LUMEFFECT::kFilter ? static_cast<void*>(&intensity)
                                                   : static_cast<void*>(&mode);
        // A title kept from before has no block of its own here: the clip keeps its bytes.
        uint8_t title[28] = {};
        // No element name maps to a title, so this is reached only when the clip already was one.
        // Bytes are carried over if the old block has exactly this size; otherwise the block is
        // zero.
        if (static_cast<uint32_t>(kind) == LUMEFFECT::kTitle) {
            if (desc_.pParam && blockSize_ == sizeof title) std::memcpy(title, desc_.pParam, sizeof title);
            desc.pParam = title;
        }
        // Comes last, after the old title bytes have been copied out of desc_.
        SetEffectDesc(desc);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace SLIDESHOW
