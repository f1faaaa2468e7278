// A filter object for the pages' tests: the control interface and the proc-amp over a table of camera
// state, every call logged, and reads or writes that fail on demand.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "camext/io_control.h"
#include "platform/ksproxy/interfaces.h"

namespace kvtest {

using camext::IOControlInterface;
using platform::com::E_PROP_ID_UNSUPPORTED;
using platform::com::IUnknown;
using platform::com::REFIID;
using platform::ksproxy::IAMVideoProcAmp;

// Stands in for the camera filter behind the property pages, with its state in plain maps that a
// test can seed, change and inspect. The camera and proc-amp calls that are implemented first add
// a text line to one shared log, then work on their map. Where a call consults the fails
// predicate, it passes that same text, so a test picks a failure by the wording it would see in
// the log. A test typically sets up the state, runs a page, and compares take() with the expected
// calls.
class FakeFilter final : public IOControlInterface, public IAMVideoProcAmp {
  public:
    FakeFilter() {
        for (auto& [k, v] : std::map<ULONG, LONG>{{0, 3},
                                                  {3, 100},
                                                  {4, 120},
                                                  {6, 255},
                                                  {7, 255},
                                                  {8, 4},
                                                  {9, 20},
                                                  {11, 2},
                                                  {12, 0x3F},
                                                  {15, 0},
                                                  {23, 0},
                                                  {30, 0}})
            control[k] = v;
        effects[0x01] = {1, 1, 1, 0, 0};
        effects[0x20] = {0, 100, 50};
        effects[0x41] = {0, 0, 0, 0, 0};
        // The second LONG holds the bits of a float, so 1.0f is kept and logged as 1065353216.
        effects[0x11] = {0, floatBits(1.0f), 0, 0, 0};
        effects[0x21] = {1, 50, 0, 0, 0};
        // Properties 6 and 8 have a value in amp but no range here, so Get succeeds for them while
        // GetRange reports them unsupported.
        ranges[0] = {0, 127};
        ranges[1] = {0, 63};
        ranges[3] = {-100, 100};
        ranges[5] = {0, 31};
        amp = {{0, 36}, {1, 32}, {3, 0}, {5, 15}, {6, 255}, {8, 255}};
    }

    static LONG floatBits(float f) {
        LONG v;
        std::memcpy(&v, &f, 4);
        return v;
    }

    // IUnknown: the filter lives on the test's stack; counts are only observed.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == camext::IID_IOControlInterface && !noControl) {
            *object = static_cast<IOControlInterface*>(this);
        } else if (iid == platform::ksproxy::IID_IAMVideoProcAmp && !noProcAmp) {
            *object = static_cast<IAMVideoProcAmp*>(this);
        } else if (iid == platform::com::IID_IUnknown) {
            *object = static_cast<IOControlInterface*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    HRESULT AccessCameraProperty(ULONG flags, ULONG item, void* value, LONG set) override {
        // The item is written in decimal, with an e before it for effects: reading effect 0x11
        // logs "get e17", and setting control 9 to 40 logs "set 9=40".
        std::string what =
            std::string(flags == 1 ? "get " : "set ") + (set == 0 ? "" : "e") + std::to_string(item);
        if (set == 0) {
            LONG v;
            std::memcpy(&v, value, 4);
            if (flags == 2) what += "=" + std::to_string(v);
            // Logged before the failure check, so a call made to fail still shows up in take().
            calls.push_back(what);
            if (shouldFail(what)) return static_cast<HRESULT>(0x80070057);
            if (flags == 1) {
                auto it = control.find(item);
                if (it == control.end()) return static_cast<HRESULT>(0x80070032);
                std::memcpy(value, &it->second, 4);
            } else {
                control[item] = v;
            }
            return S_OK;
        }
        ULONG size = camext::EffectsRecordSize(item);
        auto& rec = effects[item];
        // Fits the record to the item's size: 0x10 has 36 bytes and so 9 LONGs, and an item not
        // seeded reads as zeros. An item of size 0 copies nothing.
        rec.resize(size / 4);
        if (flags == 2) {
            std::memcpy(rec.data(), value, size);
            what += " [";
            // Setting effect 0x20 to its seeded values logs "set e32 [0,100,50]".
            for (size_t i = 0; i < rec.size(); ++i) what += (i ? "," : "") + std::to_string(rec[i]);
            what += "]";
        }
        calls.push_back(what);
        if (shouldFail(what)) return static_cast<HRESULT>(0x80070057);
        if (flags == 1) std::memcpy(value, rec.data(), size);
        return S_OK;
    }
    HRESULT GetCameraPropertyRange(ULONG, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT AccessCameraProperty2(ULONG, ULONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetCameraProperty2Range(ULONG, LONG*, LONG*) override { return E_NOTIMPL; }

    HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* def,
                     LONG* caps) override {
        // The fails predicate is not asked here; to make a range query fail, leave the property
        // out of ranges.
        calls.push_back("range p" + std::to_string(property));
        auto it = ranges.find(property);
        if (it == ranges.end()) return E_PROP_ID_UNSUPPORTED;
        *minimum = it->second.first;
        *maximum = it->second.second;
        *step = 1;
        *def = 0;
        *caps = 2;
        return S_OK;
    }
    HRESULT Set(LONG property, LONG value, LONG) override {
        std::string what = "set p" + std::to_string(property) + "=" + std::to_string(value);
        calls.push_back(what);
        if (shouldFail(what)) return E_FAIL;
        // Stores the value without checking it against ranges, and adds a property that was
        // absent, so a later Get finds it.
        amp[property] = value;
        return S_OK;
    }
    HRESULT Get(LONG property, LONG* value, LONG* flags) override {
        std::string what = "get p" + std::to_string(property);
        calls.push_back(what);
        if (shouldFail(what)) return E_FAIL;
        auto it = amp.find(property);
        if (it == amp.end()) return E_PROP_ID_UNSUPPORTED;
        *value = it->second;
        *flags = 2;
        return S_OK;
    }

    // Calls logged since the last take.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // The swap empties the log, so the next take starts from here.
        out.swap(calls);
        return out;
    }

    std::map<ULONG, LONG> control;
    std::map<ULONG, std::vector<LONG>> effects;
    std::map<LONG, std::pair<LONG, LONG>> ranges;
    std::map<LONG, LONG> amp;
    std::vector<std::string> calls;
    std::function<bool(const std::string&)> fails;  // answers true for a call that must fail
    // Read only in QueryInterface, so they must be set before a page asks for its interfaces.
    bool noControl = false, noProcAmp = false;
    long refs = 0;

  private:
    // An unset predicate means no failure; it is tested first because calling an empty
    // std::function throws.
    bool shouldFail(const std::string& what) { return fails && fails(what); }
};

}  // namespace kvtest
