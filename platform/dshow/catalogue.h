// The installed-filter catalogue: the system's filters by name and class id, which of them are installed
// (set per test; a filter that is not installed does not create), and the device categories with their
// monikers (video and audio compressors, audio renderers, audio input). Graphs pick decoders, splitters and
// renderers from it, skipping what a graph excludes for itself.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

enum class FilterRole {
    Source,
    Splitter,
    VideoDecoder,
    AudioDecoder,
    VideoRenderer,
    AudioRenderer,
    Compressor,
    Multiplexer,
    Writer,
    Other
};

// The movie parser's class: a splitter entry of the catalogue that the splitter serves.
constexpr CLSID CLSID_QTMovieParser{
    0xD51BD5A0, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

struct CatalogueEntry {
    std::u16string name;
    CLSID clsid;
    FilterRole role;
    bool installed;
};

// Registers the classes with COM and the categories with the system device enumerator (also done at load).
void InstallMediaClasses();

// Every filter the catalogue knows, in its order.
std::vector<CatalogueEntry> catalogueEntries();
// Presence of a filter for CoCreateInstance, the graphs and the categories; false for an unknown class.
bool setFilterInstalled(const CLSID& clsid, bool installed);
bool isFilterInstalled(const CLSID& clsid);
// The catalogue name of a class ("" when unknown).
std::u16string filterName(const CLSID& clsid);
// Whether a sound device exists, as the sound layer says (audio renderers create only then).
void setAudioHardwarePresent(bool present);
bool audioHardwarePresent();
// Everything back to the installed defaults.
void resetCatalogue();

// A device of a category: its moniker's "FriendlyName" and the class BindToObject creates (GUID_NULL:
// the moniker does not bind); an audio capture device names its source instead (see audio_capture.h).
struct CategoryDevice {
    std::u16string friendlyName;
    CLSID clsid;
    std::string source = {};
};
// Adds a device to a category (a maker's compressor "installed" for a test); removed by resetCatalogue.
void addCategoryDevice(const CLSID& category, const CategoryDevice& device);
std::vector<CategoryDevice> categoryDevices(const CLSID& category);

// Creates an installed catalogue filter (REGDB_E_CLASSNOTREG otherwise).
HRESULT CreateCatalogueFilter(const CLSID& clsid, IBaseFilter** filter);

}  // namespace platform::dshow
