// Base of every video processing stage: format, level, output bookkeeping and default operations.
#pragma once

#include <cstdint>

#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "driver/media/result_codes.h"

namespace driver::core {

// Seven int32, in this order.
struct VideoFormat {
    int32_t pixelType;  // components accept 3 (4:2:0) and 4 (4:2:2)
    int32_t width;
    int32_t height;
    int32_t stride;           // pixels, at least width
    int32_t rateNumerator;    // frames per second = rateNumerator / rateDenominator
    int32_t rateDenominator;  // above 0
    int32_t formatCode;       // 0..4
};
static_assert(sizeof(VideoFormat) == 28);

// SetProperty with this identifier takes an array of PropertyBatchEntry, ended by id 0 or null data.
inline constexpr uint32_t kPropertyBatchId = 171717;

struct PropertyBatchEntry {
    uint32_t id;
    void* data;
};

// Name in the first 255 bytes, description in the next 257, then two revision numbers.
struct ComponentInfo {
    char name[255];
    char description[257];
    int32_t revisionMajor;
    int32_t revisionMinor;
};
static_assert(sizeof(ComponentInfo) == 520);

// Bit 0 of DeleteThis' flags: free the object's memory to the effects pool.
inline constexpr uint32_t kDeleteFreeMemory = 1;

// Components are made with PoolNew and destroyed with DeleteThis(kDeleteFreeMemory); a derived
// class frees what it owns in its destructor. Calling order of every owner: SetFormat, SetProperty,
// then per input Begin once and Process until IsDrained; Reset when the stream of pictures breaks.
class CVideoComponent {
  public:
    CVideoComponent() = default;
    CVideoComponent(const CVideoComponent&) = delete;
    CVideoComponent& operator=(const CVideoComponent&) = delete;

    // 0: destroys the object; frees its memory to the effects pool when bit 0 of flags is set.
    virtual CVideoComponent* DeleteThis(uint32_t flags);
    // 1: running = false, outputsDue = 0; 0.
    [[nodiscard]] virtual ComponentResult Reset();
    // 2: validates (10) and stores the input format; a rate numerator below 1 is stored as 1.
    [[nodiscard]] virtual ComponentResult SetFormat(const VideoFormat& format);
    // 3: 10 for id != 0 with null data; kPropertyBatchId applies the batch through the derived
    // SetProperty and answers 4; any other id answers 0 for the derived class to go on.
    [[nodiscard]] virtual ComponentResult SetProperty(uint32_t id, void* data);
    // 4: stores directCopy; 0.
    [[nodiscard]] virtual ComponentResult SetDirectCopy(bool directCopy);
    // 5: clamps to 0..GetMaxLevel and stores; 10 when clamped.
    [[nodiscard]] virtual ComponentResult SetLevel(int32_t level);
    // 6: checks format, settings and input (8, 9, 6, 7, 10), then starts outputsPerInput outputs; 0.
    [[nodiscard]] virtual ComponentResult Begin(const FrameList& frames);
    // 7: 13.
    [[nodiscard]] virtual ComponentResult OnFrameDone();
    // 8: prologue of every derived Process: Begin's checks, 3 when not running or drained, 5 when the
    // output does not match the output format, then stamps the output's time; 0. The derived Process
    // then produces the picture and decrements outputsDue.
    [[nodiscard]] virtual ComponentResult Process(const FrameList& frames, CImageBuffer& out);
    // 9: 10 unless index < 2 and the rectangle lies inside the format; then out = 0 and 0.
    [[nodiscard]] virtual ComponentResult ValidateRegion(int32_t index, const ImageRect& rect, int32_t& out);
    // 10, 11: 0.
    [[nodiscard]] virtual ComponentResult Reserved10();
    [[nodiscard]] virtual ComponentResult Reserved11();
    // 12: 8 without a format, else the stored input format; 0.
    [[nodiscard]] virtual ComponentResult GetFormat(VideoFormat& out);
    // 13: 8 without a format, 9 unconfigured; else the input format with rateNumerator * outputsPerInput
    // and formatCode 0; 0.
    [[nodiscard]] virtual ComponentResult GetOutputFormat(VideoFormat& out);
    // 14: 10 for null data, else 0 for the derived class to answer.
    [[nodiscard]] virtual ComponentResult GetProperty(uint32_t id, void* data);
    // 15, 16, 17: 13.
    [[nodiscard]] virtual ComponentResult GetCapabilities(uint32_t id, void* data);
    [[nodiscard]] virtual ComponentResult GetDefaults(uint32_t id, void* data);
    [[nodiscard]] virtual ComponentResult GetData(uint32_t id, void* data, int32_t size);
    // 18: writes 0; 0.
    [[nodiscard]] virtual ComponentResult GetMaxLevel(int32_t& out);
    // 19: writes level; 0.
    [[nodiscard]] virtual ComponentResult GetLevel(int32_t& out);
    // 20: 9 unconfigured; else (n - outputsDue) * (1000 / n), n = outputsPerInput; 0.
    [[nodiscard]] virtual ComponentResult GetOutputPhase(int32_t& out);
    // 21: 9 unconfigured; else [0] unused, [1] older pictures needed beside the newest, [2] index of the
    // picture whose time the outputs take (base: 0, 0, 0); 0.
    [[nodiscard]] virtual ComponentResult GetFrameRequirements(int32_t (&requirements)[3]);
    // 22: every concrete component describes itself.
    [[nodiscard]] virtual ComponentResult GetInfo(ComponentInfo& out) = 0;
    // 23: outputsDue <= 0.
    [[nodiscard]] virtual bool IsDrained();
    // 24: GetRateFactor().
    [[nodiscard]] virtual int32_t GetMaxRateFactor();
    // 25: outputsPerInput * 1000.
    [[nodiscard]] virtual int32_t GetRateFactor();
    // 26, 27: 13.
    [[nodiscard]] virtual ComponentResult SetSideData(int32_t kind, void* data, int32_t size);
    [[nodiscard]] virtual ComponentResult GetSideData(int32_t kind, void* out, int32_t size);

  protected:
    virtual ~CVideoComponent() = default;

    // Steps 1-4 of Begin, shared with Process: 8, 9, 6, 7, 10 or 0.
    ComponentResult CheckInput(const FrameList& frames);
    // Fills a ComponentInfo; each text is copied only when shorter than 255 characters. 0.
    static ComponentResult WriteInfo(ComponentInfo& out, const char* name, const char* description,
                                     int32_t revisionMajor, int32_t revisionMinor);
    // Takes a checked format's size, stride, pixel type and rate (a numerator below 1 as 1) and marks the
    // format set; the format code is the caller's to keep.
    void TakeFormat(const VideoFormat& format);

    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t rateNumerator = 1;
    int32_t rateDenominator = 1;
    int32_t level = 0;
    int32_t pixelType = PixelNone;
    int32_t formatCode = 0;
    int32_t outputsPerInput = 1;  // n
    int32_t outputsDue = 0;       // outputs still to produce for the current input
    bool formatSet = false;
    bool configured = false;  // set by derived classes when they accept their settings
    bool running = false;     // Begin succeeded and Reset has not been called
    bool directCopy = false;
};

}  // namespace driver::core
