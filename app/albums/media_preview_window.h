// The media preview of an album panel: the current item at a larger size, a still picture fitted into the
// skin's media area or a clip played by the media library in the child window "Media_Preview_2007" laid
// over it, with play/pause, a seek bar, the playing position, the date and next/previous buttons.
#pragma once

#include <cstdint>

#include "app/shell/util/media_kind.h"
#include "app/shell/util/packed_picture.h"
#include "medialib/kinetra.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/windef.h"

namespace hubvane {

class CMediaPreview;

// Which of next/previous are offered: 0 neither; 1 first item (next only); 5 last item (previous only);
// any other value (3 for an item in the middle) both.
using PreviewNavState = int;
constexpr int kNavigateNext = 4, kNavigatePrevious = 2;

class IMediaPreviewListener {
  public:
    // direction: kNavigateNext or kNavigatePrevious.
    virtual void OnNavigate(CMediaPreview* preview, int direction) = 0;

  protected:
    ~IMediaPreviewListener() = default;
};

struct MediaPreviewCreateParams {
    platform::glimfold::PixObj previewControl;  // cata_MediaPreview of the panel
    IMediaPreviewListener* listener;            // not owned
};

// Clip arithmetic: one seek step is 200 ms.
constexpr int kSeekStepMs = 200;
// The seek bar's range maximum for a clip of this length.
int SeekRangeMax(int lengthMs);
// "mm:ss" of a playing position.
void FormatPlayPosition(int positionMs, char16_t out[16]);
// The background's width for its height inside a preview control of this width.
int PreviewBackgroundWidth(int previewWidth, int backgroundHeight);

class CMediaPreview {
  public:
    explicit CMediaPreview(const MediaPreviewCreateParams& params);
    CMediaPreview(const CMediaPreview&) = delete;
    CMediaPreview& operator=(const CMediaPreview&) = delete;

    virtual void Destroy();
    virtual void Show(bool show);
    // date: null shows today's date; kind: kMediaPicture or kMediaVideo bits.
    virtual bool Open(const char16_t* date, const char16_t* path, MediaKind kind, PreviewNavState nav,
                      bool autoPlay);
    virtual bool OpenFile(const char16_t* path, PreviewNavState nav, bool autoPlay);
    virtual void SetPlayClips(bool on);
    virtual void Reopen();
    virtual void Close();
    virtual ~CMediaPreview();

    // Events of the bound sub-controls and the clip window's timer.
    platform::glimfold::PixValue OnControlEvent(platform::glimfold::PixObj control,
                                                platform::glimfold::PixValue code,
                                                platform::glimfold::PixValue data);
    void UpdatePosition();

    HWND clipWindow() const { return clipWindow_; }
    PlayerHandle player() const { return player_; }
    bool bound() const { return clipWindow_ != nullptr; }

  private:
    bool bind();
    void unbind();
    bool showPicture();
    void clearPicture();
    bool openClip(bool autoPlay);
    bool placeClipWindow();
    void showClipWindow(bool show);
    void layout();
    void setPlayCheck(bool on);
    void updateTooltip();
    void killTimer();
    void setNavigation(PreviewNavState nav);

    platform::glimfold::PixObj boundControl_ = nullptr;
    IMediaPreviewListener* listener_ = nullptr;
    platform::glimfold::PixObj preview_ = nullptr, playPause_ = nullptr, background_ = nullptr,
                               mediaArea_ = nullptr, next_ = nullptr, previous_ = nullptr,
                               videoBar_ = nullptr, seek_ = nullptr, dateText_ = nullptr,
                               positionText_ = nullptr;
    int32_t skinMargins_[4]{};
    HWND clipWindow_ = nullptr;
    int32_t areaRect_[4]{};  // x, y, width, height
    PlayerHandle player_ = 0;
    PackedPicture picture_ = nullptr;
    char16_t path_[260]{};
    char16_t date_[260]{};
    MediaKind kind_ = 0;
    PreviewNavState nav_ = 0;
    bool autoPlay_ = false;
    bool opened_ = false;
    UINT_PTR timer_ = 0;
    bool playClips_ = true;
};

// Null for a null record; otherwise a new preview (bound to the control when its skin has every part).
CMediaPreview* CreateMediaPreview(const MediaPreviewCreateParams* params);

}  // namespace hubvane
