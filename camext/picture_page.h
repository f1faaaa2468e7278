// The Picture page: full automatic control, frame rate, exposure, white balance, the proc-amp picture
// controls, black and white, backlight compensation and mirror, and the camera's Save, Restore and Reset.
#pragma once

#include "camext/base_page.h"
#include "camext/io_control.h"
#include "platform/ksproxy/interfaces.h"

namespace camext {

class CPicturePage final : public CBasePropertyPage {
  public:
    static platform::com::CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    explicit CPicturePage(IUnknown* outer);

    static constexpr UINT kFrameRateGroup = 1, kExposureGroup = 2, kWhiteBalanceGroup = 4, kPictureGroup = 8,
                          kEveryGroup = 0xFFFF;
    // Number of frame-rate entries a mask offers (0 for a mask of 1 or less).
    static int FrameRateCount(LONG mask);

  protected:
    HRESULT OnConnect(IUnknown* filter) override;
    HRESULT OnDisconnect() override;
    HRESULT OnDeactivate() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    void OnInitDialog(HWND hwnd);
    void FillFrameRateList();
    void UpdateControls(UINT groups);
    void ShowExposureMode(bool automatic);
    void ShowWhiteBalanceControls(int state);
    void SetWhiteBalanceMode(bool automatic, LONG mode);
    INT_PTR OnCommand(int id, int code);
    INT_PTR OnSlider(HWND slider);

    HRESULT Get(ULONG item, LONG* value);
    HRESULT Set(ULONG item, LONG value);
    HWND Item(int id) const;
    void Enable(int id, bool on);
    void Check(int id, bool on);
    void SetRange(int id, LONG minimum, LONG maximum);
    void SetPos(int id, LONG pos);
    LONG Pos(int id) const;

    HWND dialog_ = nullptr;
    platform::ksproxy::IAMVideoProcAmp* procAmp_ = nullptr;
    IOControlInterface* control_ = nullptr;
    LONG savedGain_ = -1, savedShutter_ = -1, savedWhiteBalance_ = 3, savedBlue_ = -1, savedRed_ = -1;
};

}  // namespace camext
