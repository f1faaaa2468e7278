// The "VideoClip" element, the edition clips' caption elements and the font group.
#include <new>

#include "slideshow/model/project_names.h"
#include "slideshow/model/project_values.h"
#include "slideshow/model/text_field.h"
#include "slideshow/model/video_clip.h"

namespace SLIDESHOW {

using namespace names;

// Writes a clip to its XML element and reads it back, and does the same for the font group that
// captions and tracks share. saveBase writes the part common to the clip classes and hands the new
// element out, so the caption edition can append its own elements to it. Load makes two passes
// over the same node: the base class reads the names it knows, then the edition walks the children
// again for its own. Children are matched by name, and unknown ones are skipped. Exceptions stop
// in the public Save and Load, which then answer false.
void SaveFontGroup(DomDocument doc, DomNode parent, const LOGFONTW& font) {
    DomNode group;
    AddValueElement(doc, parent, kCaptionChildren[kFont], Value::none(), &group);
    // Indexed by the name constant itself, with no offset, so kHeight has to be 0 and the order
    // here has to follow kHeight to kWeight.
    const LONG longs[] = {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation, font.lfWeight};
    for (int i = kHeight; i <= kWeight; ++i)
        AddValueElement(doc, group, kFontChildren[i], Value::number(longs[i]));
    // Any non-zero byte counts as set. A flag of 255 is written as true and LoadFontGroup brings
    // it back as 1.
    const BYTE flags[] = {font.lfItalic, font.lfUnderline, font.lfStrikeOut};
    for (int i = kItalic; i <= kStrikeOut; ++i)
        AddValueElement(doc, group, kFontChildren[i], Value::boolean(flags[i - kItalic] != 0));
    const BYTE bytes[] = {font.lfCharSet, font.lfOutPrecision, font.lfClipPrecision, font.lfQuality,
                          font.lfPitchAndFamily};
    for (int i = kCharSet; i <= kPitchAndFamily; ++i)
        AddValueElement(doc, group, kFontChildren[i], Value::number(bytes[i - kCharSet]));
    char16_t face[kFaceNameLength];
    detail::copyText(face, kFaceNameLength, font.lfFaceName);  // terminated even if the record is not
    AddValueElement(doc, group, kFontChildren[kFaceName], Value::string(face));
}

// Fills the record in place: a member whose element is missing keeps the value it had before the
// call. The caller therefore decides the defaults.
void LoadFontGroup(const DomNode& element, LOGFONTW& font) {
    // The pointer tables repeat the order of the arrays in SaveFontGroup. A member moved in one
    // place has to move in the other, or values land in the wrong member.
    LONG* longs[] = {&font.lfHeight, &font.lfWidth, &font.lfEscapement, &font.lfOrientation, &font.lfWeight};
    BYTE* flags[] = {&font.lfItalic, &font.lfUnderline, &font.lfStrikeOut};
    BYTE* bytes[] = {&font.lfCharSet, &font.lfOutPrecision, &font.lfClipPrecision, &font.lfQuality,
                     &font.lfPitchAndFamily};
    for (xml::Children walkI(element); walkI.next();) {
        const DomNode child = walkI.node();
        const int which = xml::indexOf(kFontChildren, xml::nameOf(child));
        if (which >= kHeight && which <= kWeight)
            *longs[which] = xml::readInt32(child);
        else if (which >= kItalic && which <= kStrikeOut)
            *flags[which - kItalic] = xml::readBool(child) ? 1 : 0;
        else if (which >= kCharSet && which <= kPitchAndFamily)
            *bytes[which - kCharSet] = xml::readByte(child);
        else if (which == kFaceName)
            detail::copyText(font.lfFaceName, kFaceNameLength, xml::readText(child).c_str());
    }
}

// Has no try block of its own, so a DOM exception passes through to the calling Save. `element`
// must not be null, because it receives the new element and is read again here.
bool CSLWTLVideoClip::saveBase(SLWVERSION version, DomDocument doc, DomNode parent, int index,
                               DomNode* element) {
    AddValueElement(doc, parent, kVideoClip, Value::none(), element);
    AddValueAttribute(doc, *element, kId, Value::number(index));
    const DomNode e = *element;
    AddValueElement(doc, e, kVideoClipChildren[kFile], Value::string(szVideoFile_));
    // The order has to match the names from kClipStartTime to kAngle, which the loop walks in
    // step. Times above 0x7FFFFFFF go out as negative numbers and Load casts them back: 0xFFFFFFFF
    // is written as -1 and read as 0xFFFFFFFF.
    const int32_t numbers[] = {
        static_cast<int32_t>(dwStartTime_),
        static_cast<int32_t>(dwEndTime_),
        static_cast<int32_t>(dwStartPos_),
        static_cast<int32_t>(dwEndPos_),
        wSpeed_,
        wVolume_,
        lAngle_,
    };
    for (int i = kClipStartTime; i <= kAngle; ++i)
        AddValueElement(doc, e, kVideoClipChildren[i], Value::number(numbers[i - kClipStartTime]));
    AddValueElement(doc, e, kVideoClipChildren[kIsBlankFrame], Value::boolean(bIsBlankFrame_));
    AddValueElement(doc, e, kVideoClipChildren[kBlankFrameColor],
                    Value::number(static_cast<int32_t>(clBlankFrame_)));
    AddValueElement(doc, e, kVideoClipChildren[kBright], Value::number(wBright_));
    AddValueElement(doc, e, kVideoClipChildren[kContrast], Value::number(wContrast_));
    // The field is unsigned, so the default 0xFC19 is written as 64537 and not as -999. Load keeps
    // the low 16 bits, which are 0xFC19 again.
    AddValueElement(doc, e, kVideoClipChildren[kColorTone], Value::number(wColorTone_));
    DomNode crop;
    AddValueElement(doc, e, kVideoClipChildren[kCropRect], Value::none(), &crop);
    // Left, right, top, bottom: this pairs with kCropOrder, not with the member order of RECT.
    // Change the two together.
    const LONG sides[] = {rtCrop_.left, rtCrop_.right, rtCrop_.top, rtCrop_.bottom};
    for (int i = 0; i < 4; ++i) AddValueElement(doc, crop, kCropOrder[i], Value::number(sides[i]));
    // Each writes the element of its own kind; a title (and the title slot) is not written.
    for (CSLWTLEffectClip* effect : {pTransition_, pFilter_, pPanCrop_})
        if (effect) effect->Save(version, doc, e, -1);
    // Failures in the DOM calls above arrive as exceptions, so reaching this line is the success
    // case.
    return true;
}

bool CSLWTLVideoClip::Save(SLWVERSION version, DomDocument doc, DomNode parent, int index) {
    try {
        DomNode element;
        return saveBase(version, doc, parent, index, &element);
    } catch (...) {
        return false;
    }
}

// Sets fields as their elements turn up and resets nothing first, so a missing element leaves the
// present value. After a false result the fields read up to that point keep their new values.
bool CSLWTLVideoClip::Load(SLWVERSION version, DomNode node) {
    try {
        // Reached with `which - kClipStartTime`, so the four name constants must stay consecutive
        // and in this order. The same holds for the next table, counted from kBright.
        DWORD* times[] = {&dwStartTime_, &dwEndTime_, &dwStartPos_, &dwEndPos_};
        WORD* low16[] = {&wBright_, &wContrast_, &wColorTone_};
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(kVideoClipChildren, xml::nameOf(child));
            switch (which) {
                case kFile:
                    PutszVideoFile(xml::readText(child).c_str());
                    break;
                case kClipStartTime:
                case kClipEndTime:
                case kStartPos:
                case kEndPos:
                    *times[which - kClipStartTime] = static_cast<DWORD>(xml::readInt32(child));
                    break;
                // Volume as the other 16-bit fields: every volume Save writes loads again.
                case kSpeed:
                    wSpeed_ = xml::readLow16(child);
                    break;
                case kVolume:
                    wVolume_ = xml::readLow16(child);
                    break;
                case kAngle:
                    lAngle_ = xml::readInt32(child);
                    break;
                case kIsBlankFrame:
                    bIsBlankFrame_ = xml::readBool(child);
                    break;
                case kBlankFrameColor:
                    clBlankFrame_ = static_cast<COLORREF>(xml::readInt32(child));
                    break;
                case kBright:
                case kContrast:
                case kColorTone:
                    *low16[which - kBright] = xml::readLow16(child);
                    break;
                case kCropRect: {
                    // This order follows kRectChildren and differs from the one used for writing.
                    // That does no harm, since each side is found by its name.
                    LONG* sides[] = {&rtCrop_.left, &rtCrop_.top, &rtCrop_.right, &rtCrop_.bottom};
                    for (xml::Children walkS(child); walkS.next();) {
                        const DomNode side = walkS.node();
                        const int at = xml::indexOf(kRectChildren, xml::nameOf(side));
                        // A name that is not in the table gives a negative index, which must not
                        // reach the array.
                        if (at >= 0) *sides[at] = xml::readInt32(side);
                    }
                    break;
                }
                case kClipTransition:
                case kClipFilter:
                case kClipPanCrop: {
                    // An element without children leaves the slot as it is, so no effect clip is
                    // created for it.
                    if (xml::childCount(child) == 0) break;
                    CSLWTLEffectClip** slot = which == kClipTransition ? &pTransition_
                                              : which == kClipFilter   ? &pFilter_
                                                                       : &pPanCrop_;
                    // An effect clip already in the slot is loaded into rather than replaced. A
                    // second element of the same kind therefore updates the same object, and no
                    // earlier one is lost.
                    if (!*slot) {
                        *slot = new (std::nothrow) CSLWTLEffectClip;
                        // Leaves the switch, not the loop: without memory for the effect clip this
                        // element is passed over and the rest of the clip still loads.
                        if (!*slot) break;
                    }
                    // One effect clip that cannot be loaded fails the whole clip. The object stays
                    // in its slot and so still belongs to this clip.
                    if (!(*slot)->Load(version, child)) return false;
                    break;
                }
                // The edition's caption elements also end up here, because the base pass sees the
                // same children.
                default:
                    break;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CSLWTLVideoClipOne4Quorin::Save(SLWVERSION version, DomDocument doc, DomNode parent, int index) {
    try {
        DomNode element;
        // Calls saveBase instead of the base Save because the caption elements need the new
        // element as their parent.
        if (!saveBase(version, doc, parent, index, &element)) return false;
        // Without caption lines the result is a plain clip element. Fit-to-TV, font, colour,
        // placement and style are then not written either, even if they were set.
        if (lines_.empty()) return true;
        DomNode text, point, size;
        AddValueElement(doc, element, kEditionClipChildren[kText], Value::none(), &text);
        AddValueElement(doc, element, kEditionClipChildren[kFitToTV], Value::boolean(bFitToTV_));
        // Lines go out in list order, and Load appends them in document order, so their sequence
        // survives.
        for (uint32_t i = 0; i < lines_.size(); ++i)
            AddValueElement(doc, text, kCaptionChildren[kLine], Value::string(lines_.at(i)));
        AddValueElement(doc, text, kCaptionChildren[kFontColor],
                        Value::number(static_cast<int32_t>(fontColor_)));
        SaveFontGroup(doc, text, logFont_);
        // The default 0xFFFFFFFF is written as -1, and the cast in Load turns -1 back into
        // 0xFFFFFFFF.
        AddValueElement(doc, text, kCaptionChildren[kAlignType],
                        Value::number(static_cast<int32_t>(dwAlignType_)));
        AddValueElement(doc, text, kCaptionChildren[kPosition], Value::number(nPosition_));
        // Point and size are elements with one child per axis, so each axis can be found by name
        // when loading.
        AddValueElement(doc, text, kCaptionChildren[kStartPoint], Value::none(), &point);
        AddValueElement(doc, point, kPointChildren[kX], Value::number(ptStart_.x));
        AddValueElement(doc, point, kPointChildren[kY], Value::number(ptStart_.y));
        AddValueElement(doc, text, kCaptionChildren[kOriginalSize], Value::none(), &size);
        AddValueElement(doc, size, kSizeChildren[kCx], Value::number(originalSize_.cx));
        AddValueElement(doc, size, kSizeChildren[kCy], Value::number(originalSize_.cy));
        AddValueElement(doc, text, kCaptionChildren[kStyle], Value::string(szStyle_));
        return true;
    } catch (...) {
        return false;
    }
}

bool CSLWTLVideoClipOne4Quorin::Load(SLWVERSION version, DomNode node) {
    // The base part comes first, and if it fails no caption element is looked at.
    if (!CSLWTLVideoClip::Load(version, node)) return false;
    try {
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(kEditionClipChildren, xml::nameOf(child));
            if (which == kFitToTV) {
                bFitToTV_ = xml::readBool(child);
                continue;
            }
            // Skips the base class's elements, which were read in the first pass, as well as
            // unknown names.
            if (which != kText) continue;
            for (xml::Children walkT(child); walkT.next();) {
                const DomNode item = walkT.node();
                switch (xml::indexOf(kCaptionChildren, xml::nameOf(item))) {
                    case kLine:
                        // Adds to the lines already there, so loading into a clip that has lines
                        // keeps them in front of the new ones. An item without children is
                        // skipped.
                        if (xml::childCount(item) > 0) AddTextLine(xml::readText(item).c_str());
                        break;
                    case kFontColor:
                        fontColor_ = static_cast<COLORREF>(xml::readInt32(item));
                        break;
                    case kFont:
                        LoadFontGroup(item, logFont_);
                        break;
                    case kAlignType:
                        dwAlignType_ = static_cast<DWORD>(xml::readInt32(item));
                        break;
                    case kPosition:
                        nPosition_ = xml::readInt32(item);
                        break;
                    case kStartPoint:
                        // The axes are independent: if only one is present, the other keeps its
                        // value. The size below works the same way.
                        for (xml::Children walkP(item); walkP.next();) {
                            const DomNode axis = walkP.node();
                            const int at = xml::indexOf(kPointChildren, xml::nameOf(axis));
                            if (at == kX) ptStart_.x = xml::readInt32(axis);
                            if (at == kY) ptStart_.y = xml::readInt32(axis);
                        }
                        break;
                    case kOriginalSize:
                        for (xml::Children walkP(item); walkP.next();) {
                            const DomNode axis = walkP.node();
                            const int at = xml::indexOf(kSizeChildren, xml::nameOf(axis));
                            if (at == kCx) originalSize_.cx = xml::readInt32(axis);
                            if (at == kCy) originalSize_.cy = xml::readInt32(axis);
                        }
                        break;
                    case kStyle:
                        // Goes through the setter so that a long text is cut to the field's
                        // length.
                        PutszStyle(xml::readText(item).c_str());
                        break;
                    default:
                        break;
                }
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace SLIDESHOW
