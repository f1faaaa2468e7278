// CSLWTimeLine: a slide show's version, header, video tracks and audio tracks, with random transitions
// and the project file.
#pragma once

#include "slideshow/model/audio_track.h"
#include "slideshow/model/header.h"
#include "slideshow/model/video_track.h"

namespace SLIDESHOW {

class CSLWTimeLine {
  public:
    CSLWTimeLine();
    // Video tracks are copied into the class the version selects (0x01010000 customer edition,
    // 0x01020000 photo-album edition, any other plain tracks).
    CSLWTimeLine(const CSLWTimeLine& other);
    CSLWTimeLine& operator=(const CSLWTimeLine& other);

  protected:
    // Fills desc with a random transition of the random table and a mode from its catalogue entry;
    // desc.pParam must point to 4 writable bytes.
    virtual void GenerateRandomTransitionDesc(LUMEFFECT::tag_EffectDesc& desc);

  public:
    virtual SLWVERSION GetVersion() { return version_; }
    virtual void PutVersion(SLWVERSION version) { version_ = version; }
    virtual CSLWTLHeader& GetHeader() { return header_; }
    virtual void PutHeader(const CSLWTLHeader& header) { header_ = header; }
    // Null for an index out of range.
    virtual CSLWTLVideoTrack* GetVideoTracks(int index);
    virtual CSLWTLAudioTrack* GetAudioTracks(int index);
    virtual ~CSLWTimeLine();
    // Null: false; otherwise the timeline owns the track (false only when memory runs out).
    virtual bool AddVideoTrack(CSLWTLVideoTrack* track);
    virtual bool AddAudioTrack(CSLWTLAudioTrack* track);
    // A random transition at every overlap of the track's clips (and at the start and end when the
    // header asks); false when the index names no track or an effect clip cannot be created.
    virtual bool GenerateRandomTransitions(DWORD index);
    // Appends the file's tracks (a Windows path); true when the whole document was read.
    virtual bool LoadFromXML(const char16_t* path);
    // Writes the timeline to the file (a Windows path), replacing it.
    virtual bool SaveToXML(const char16_t* path);

    DWORD GetVideoTrackCount() const;
    DWORD GetAudioTrackCount() const;

  private:
    void copyFrom(const CSLWTimeLine& other);
    void destroyAll();

    SLWVERSION version_ = SLWVERSION_NONE;
    CSLWTLHeader header_;
    detail::PointerList<CSLWTLVideoTrack> videoTracks_;
    detail::PointerList<CSLWTLAudioTrack> audioTracks_;
};

}  // namespace SLIDESHOW
