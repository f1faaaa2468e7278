// The project file's element and attribute names, one table per element in the order Save writes its
// children; Load matches names exactly against the same tables.
#pragma once

namespace SLIDESHOW::names {

// Loading compares this exactly, including case, and refuses a document with another root.
inline constexpr const char16_t* kRoot = u"SlideShow";
inline constexpr const char16_t* kVersion = u"Version";
inline constexpr const char16_t* kId = u"id";
// The enumerators index the table below, so the two must change together, here and for the other
// pairs in this namespace.
enum Document { kHeader, kVideoTracks, kAudioTracks };
inline constexpr const char16_t* kDocument[] = {u"Header", u"VideoTracks", u"AudioTracks"};

// The eight flags come first and without a gap: Save loops from kRepeated to kClipRootPathEnabled,
// and Load treats that range as indexes into its flag pointers. A setting of another type belongs
// after them.
enum Header {
    kRepeated,
    kWinded,
    kEndFrameKept,
    kFilterEnabled,
    kTransitionEnabled,
    kTitleEnabled,
    kPanCropEnabled,
    kClipRootPathEnabled,
    kBackColor,
    kRandomTransition,
};
// These strings are the file format; a changed spelling makes Load pass over that element in
// existing files.
inline constexpr const char16_t* kHeaderChildren[] = {
    u"Repeated",     u"Winded",         u"EndFrameKept",        u"FilterEnabled", u"TransitionEnabled",
    u"TitleEnabled", u"PanCropEnabled", u"ClipRootPathEnabled", u"BackColor",     u"RandomTransition",
};
inline constexpr const char16_t* kEnabled = u"Enabled";  // the first attribute of "RandomTransition"
// Children of "RandomTransition", next to its attribute.
enum Random { kHeaderEnabled, kTailerEnabled, kDefDuration };
inline constexpr const char16_t* kRandomChildren[] = {u"HeaderEnabled", u"TailerEnabled", u"DefDuration"};

// Effect clip elements by kind (0 filter, 1 transition, 2 title: none, 3 pan/crop).
inline constexpr const char16_t* kEffectElements[] = {u"Filter", u"Transition", nullptr, u"PanCrop"};
// The first three are written for each kind that can be saved, kMode for transitions and
// kIntensity for filters. Those from kBeginRect on belong to pan/crop.
enum Effect {
    kStartTime,
    kEndTime,
    kEffectId,
    kMode,
    kIntensity,
    kBeginRect,
    kEndRect,
    kBeginCenterPoint,
    kEndCenterPoint,
    kBeginAngle,
    kEndAngle,
    kSlowIn,
    kSlowOut,
};
// Thirteen names for kStartTime (0) to kSlowOut (12).
inline constexpr const char16_t* kEffectChildren[] = {
    u"StartTime",      u"EndTime",    u"ID",       u"Mode",
    u"Intensity",      u"BeginRect",  u"EndRect",  u"BeginCenterPoint",
    u"EndCenterPoint", u"BeginAngle", u"EndAngle", u"SlowIn",
    u"SlowOut",
};
// Loops over rectangle sides use this order, left, top, right, bottom, to pair a name with its
// value.
enum Rect { kLeft, kTop, kRight, kBottom };
inline constexpr const char16_t* kRectChildren[] = {u"Left", u"Top", u"Right", u"Bottom"};
enum Point { kX, kY };
inline constexpr const char16_t* kPointChildren[] = {u"X", u"Y"};

inline constexpr const char16_t* kAudioTrack = u"AudioTrack";
// All enumerators here share the scope of the namespace, so the prefix keeps kAudioRootPath apart
// from the video track's kRootPath, though both name a "RootPath" element.
enum AudioTrack { kAudioRootPath, kAudioClips };
inline constexpr const char16_t* kAudioTrackChildren[] = {u"RootPath", u"AudioClips"};
inline constexpr const char16_t* kAudioClip = u"AudioClip";
// Prefixed for the same reason; the strings in the file carry no prefix.
enum AudioClip { kAudioFile, kAudioStartTime, kAudioEndTime, kAudioStartPos, kAudioEndPos, kAudioVolume };
inline constexpr const char16_t* kAudioClipChildren[] = {u"File",     u"StartTime", u"EndTime",
                                                         u"StartPos", u"EndPos",    u"Volume"};

inline constexpr const char16_t* kVideoTrack = u"VideoTrack";
// The three effect containers come before the clips.
enum VideoTrack { kRootPath, kTransitions, kFilters, kPanCrops, kVideoClips };
inline constexpr const char16_t* kVideoTrackChildren[] = {u"RootPath", u"Transitions", u"Filters",
                                                          u"PanCrops", u"VideoClips"};
// After "VideoClips" in an edition track.
enum EditionTrack { kTrackFontColor, kThumbNailID, kTrackFont };
inline constexpr const char16_t* kEditionTrackChildren[] = {u"FontColor", u"ThumbNailID", u"Font"};

inline constexpr const char16_t* kVideoClip = u"VideoClip";
// kClipStartTime and kClipEndTime differ from the effect's kStartTime and kEndTime in index as
// well: 1 and 2 here, 0 and 1 there. Using one with the other's table picks the wrong name.
enum VideoClip {
    kFile,
    kClipStartTime,
    kClipEndTime,
    kStartPos,
    kEndPos,
    kSpeed,
    kVolume,
    kAngle,
    kIsBlankFrame,
    kBlankFrameColor,
    kBright,
    kContrast,
    kColorTone,
    kCropRect,
    kClipTransition,
    kClipFilter,
    kClipPanCrop,
};
// The last three names are spelled like the entries of kEffectElements but stand in another order,
// so an index must not be carried from one table to the other.
inline constexpr const char16_t* kVideoClipChildren[] = {
    u"File",      u"StartTime", u"EndTime",      u"StartPos",         u"EndPos",  u"Speed",
    u"Volume",    u"Angle",     u"IsBlankFrame", u"BlankFrameClolor", u"Bright",  u"Contrast",
    u"ColorTone", u"CropRect",  u"Transition",   u"Filter",           u"PanCrop",
};
// "CropRect" writes its sides in this order (and reads them by name).
inline constexpr const char16_t* kCropOrder[] = {u"Left", u"Right", u"Top", u"Bottom"};

// An edition clip's elements, after the base ones: "Text" and then "FitToTV".
enum EditionClip { kText, kFitToTV };
inline constexpr const char16_t* kEditionClipChildren[] = {u"Text", u"FitToTV"};
// kFontColor and kFont are indexes 1 and 2 here; the edition track has its own pair,
// kTrackFontColor and kTrackFont, at 0 and 2.
enum Caption { kLine, kFontColor, kFont, kAlignType, kPosition, kStartPoint, kOriginalSize, kStyle };
inline constexpr const char16_t* kCaptionChildren[] = {
    u"Line", u"FontColor", u"Font", u"AlignType", u"Position", u"StartPoint", u"OriginalSize", u"Style"};
// Separate from Point, since the names in the file are "CX" and "CY".
enum Size { kCx, kCy };
inline constexpr const char16_t* kSizeChildren[] = {u"CX", u"CY"};

// The font group: the LOGFONTW members without their prefix.
enum Font {
    kHeight,
    kWidth,
    kEscapement,
    kOrientation,
    kWeight,
    kItalic,
    kUnderline,
    kStrikeOut,
    kCharSet,
    kOutPrecision,
    kClipPrecision,
    kQuality,
    kPitchAndFamily,
    kFaceName,
};
// Fourteen names, from kHeight (0) to kFaceName (13).
inline constexpr const char16_t* kFontChildren[] = {
    u"Height",    u"Width",   u"Escapement",   u"Orientation",   u"Weight",  u"Italic",         u"Underline",
    u"StrikeOut", u"CharSet", u"OutPrecision", u"ClipPrecision", u"Quality", u"PitchAndFamily", u"FaceName",
};

}  // namespace SLIDESHOW::names
