// The application's side of the live camera: creates and configures the `vcap` capture element, opens the
// preview, arms the camera's still-button event for the notification thread (the registry route when it
// cannot be armed), and turns the element's status codes and events into the application's messages.
// One object at a time is the target of the element's two callbacks.
#pragma once

#include <functional>

#include "capture/pix_capture.h"
#include "platform/com/unknown.h"
#include "platform/pixcore/pixcore.h"
#include "platform/win32/windef.h"

namespace hubvane {

class CMonitorMode;

class CDeviceTable;
class CNotifyThread;
class CMainWindow;

class CCaptureControl {
  public:
    // Both pointers stay owned by the caller and must outlive this object.
    CCaptureControl(CDeviceTable* deviceTable, CNotifyThread* notifyThread);
    ~CCaptureControl();
    CCaptureControl(const CCaptureControl&) = delete;
    CCaptureControl& operator=(const CCaptureControl&) = delete;

    // The element, created and configured on first use; null when the class is not registered.
    platform::pixcore::PixObj CreateCaptureObject();
    platform::pixcore::PixObj Element() const { return element_; }
    // Sizes, attach (modes 0 and 2 only), the chosen device remembered when listed, the still button;
    // 1 when the preview was attached.
    int OpenPreview(int currentMode);
    // KsEvent enable of the still-button event with the notification thread's event (ids 16 .. 23).
    HRESULT EnableStillButtonEvent();
    // 1 when the name equals (ignoring case) a device name the element matched to a table entry.
    int IsListedDevice(const char16_t* name) const;

    int IsCameraConnected() const { return cameraConnected_; }
    void SetConnected(int connected) { cameraConnected_ = connected; }
    // VCAP_SET_DEVICE_TABLE with the table (after the element enumerated the devices again).
    void SendDeviceTable();
    int IsRecording() const { return recording_; }
    void SetRecording(int on) { recording_ = on; }
    int ReattachPending() const { return reattachPending_; }
    // The pan position of the last drag in the preview, ×100.
    int PanX() const { return panX_; }
    int PanY() const { return panY_; }

    // The element's callbacks: reach the active object.
    static int OnCaptureNotify(int code, void* data);
    static int OnCaptureEvent(int code, void* data);

    // Where the resource-text messages go (default: the skinned OK box with no owner).
    using MessageSink = std::function<void(unsigned textId)>;
    static void SetMessageSinkForTest(MessageSink sink);
    // Where motion, log and motion-picture reports go (null: nowhere).
    static void SetMonitorMode(CMonitorMode* monitor);

  private:
    int Notify(int code, void* data);
    int Event(int code, void* data);
    void Disconnect();
    // The main window whose camera this is, else null.
    CMainWindow* window() const;
    // Under cata_PreviewCamera (else the skin's preview area `webcam`), at its parent's size.
    void PlaceElement();
    void Message(unsigned textId);
    platform::pixcore::PixValue Send(capture::VcapCommand command, platform::pixcore::PixValue p1,
                                     platform::pixcore::PixValue p2);

    CDeviceTable* deviceTable_;
    CNotifyThread* notifyThread_;
    platform::pixcore::PixObj element_ = nullptr;
    platform::com::IUnknown* deviceInterface_ = nullptr;
    int cameraConnected_ = 1;
    int recording_ = 0;
    int reattachPending_ = 0;
    int mode_ = 0;
    int fullScreen_ = 0;
    int panX_ = 0, panY_ = 0;
};

// Packed width | height << 16 from "640x480" (lower-cased, split at the first x); the fallback for "".
DWORD ParseSizeText(const char16_t* text, DWORD fallback);

}  // namespace hubvane
