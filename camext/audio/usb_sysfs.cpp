// The USB enumeration key read from the kernel's device tree in sysfs.
#include "camext/audio/usb_sysfs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace camext {

namespace {

// Finds the USB interfaces with a given number and device ids by walking one folder in which an
// interface's entry lies beside its device's entry. The interface number is read from the
// interface's own folder; the ids and the description come from the device's folder, named by the
// part before the colon. ReadHex puts strict parsing on top of ReadAttribute, and Bounded trims
// the description for the result. An unreadable number or id drops the entry, while a missing
// description only gets a fixed text.
constexpr size_t kDescriptionBytes = 255;

// The first line of a small attribute file, without its line end; false when it cannot be read.
bool ReadAttribute(const std::filesystem::path& file, std::string* value) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    char c;
    while (line.size() < 512 && in.get(c) && c != '\n') line += c;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    *value = line;
    return true;
}

// At most eight characters, all hex digits, reach stoul, so it cannot throw: "ffffffff" still fits
// 32 bits. A sign or a "0x" prefix makes the read fail.
bool ReadHex(const std::filesystem::path& file, unsigned long maximum, unsigned long* value) {
    std::string text;
    if (!ReadAttribute(file, &text) || text.empty() || text.size() > 8) return false;
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    *value = std::stoul(text, nullptr, 16);
    return *value <= maximum;
}

// Cut to the registry value's size, never inside a UTF-8 sequence.
std::string Bounded(std::string text) {
    if (text.size() <= kDescriptionBytes) return text;
    // text[n] is the first byte to be cut off; while it continues a sequence, the cut moves back.
    // A two-byte character at 254 and 255 moves n from 255 to 254 and goes as a whole.
    size_t n = kDescriptionBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

}  // namespace

std::vector<UsbInterfaceInstance> UsbInterfaceInstances(const std::string& devicesFolder, uint16_t vendorId,
                                                        uint16_t productId, int interfaceNumber) {
    namespace fs = std::filesystem;
    std::vector<UsbInterfaceInstance> out;
    std::error_code error;
    fs::directory_iterator it(devicesFolder, error);
    if (error) return out;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        const size_t colon = name.find(':');
        if (colon == std::string::npos || colon == 0) continue;  // a device, not an interface
        unsigned long number = 0;
        if (!ReadHex(entry.path() / "bInterfaceNumber", 0xFF, &number) ||
            number != static_cast<unsigned long>(interfaceNumber))
            continue;
        // "1-2:1.1" gives the device folder "1-2".
        const fs::path device = fs::path(devicesFolder) / name.substr(0, colon);
        unsigned long vendor = 0, product = 0;
        if (!ReadHex(device / "idVendor", 0xFFFF, &vendor) ||
            !ReadHex(device / "idProduct", 0xFFFF, &product) || vendor != vendorId || product != productId)
            continue;
        std::string description;
        if (!ReadAttribute(device / "product", &description) || description.empty())
            description = "USB Audio Device";
        out.push_back({name, Bounded(description)});
    }
    // Directory order is unspecified, so sorting makes the result repeatable. Names compare as
    // text: "1-10:1.0" comes before "1-2:1.0".
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace camext
