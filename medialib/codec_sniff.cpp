// Codec markers found in the first kilobyte of a file.
#include "medialib/codec_sniff.h"

#include <array>

#include "medialib/media_bytes.h"

namespace medialib {

namespace {

// Tells whether a file carries certain four-byte markers near its start. Each exported test names
// its markers as flags and reads the file's head afresh, and FindHeadMarkers returns the flags it
// saw. sniffFullHead demands all wanted markers, while sniffReadBytes is content with one.
struct Marker {
    unsigned flag;
    char text[5];
};
constexpr Marker kMarkers[] = {
    {kMarkerMjpg, "MJPG"}, {kMarkerRdc, "RDC-"},  {kMarkerI420, "I420"},
    {kMarkerLbyr, "LBYR"}, {kMarkerDmb1, "DMB1"},
};

// Only the file's byte is raised to capitals, so table texts must be in capitals. Four bytes must
// remain from the offset on.
bool matchesAt(std::span<const uint8_t> head, size_t at, const char* text) {
    for (int k = 0; k < 4; ++k) {
        uint8_t c = head[at + k];
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
        if (c != static_cast<uint8_t>(text[k])) return false;
    }
    return true;
}

struct Head {
    std::array<uint8_t, kFileHeadSize> bytes{};
    size_t got = 0;
    bool opened = false;
};

Head readHead(LPCWSTR path) {
    Head h;
    if (!path || !*path) return h;
    MediaBytes file;
    if (!file.open(path)) return h;
    h.opened = true;
    h.got = file.read(0, h.bytes.data(), h.bytes.size());
    return h;
}

// The zero-filled head is scanned at every offset 0-1020 whatever the file's length.
int sniffFullHead(LPCWSTR path, unsigned wanted) {
    Head h = readHead(path);
    if (!h.opened) return 0;
    return FindHeadMarkers(h.bytes, kFileHeadSize - 4, wanted) == wanted ? 1 : 0;
}

// Only the bytes read are scanned; fewer than four bytes hold no marker.
int sniffReadBytes(LPCWSTR path, unsigned anyOf) {
    Head h = readHead(path);
    // The size check also keeps the unsigned subtraction below from wrapping.
    if (!h.opened || h.got < 4) return 0;
    return FindHeadMarkers(std::span(h.bytes.data(), h.got), h.got - 4, anyOf) != 0 ? 1 : 0;
}

}  // namespace

unsigned FindHeadMarkers(std::span<const uint8_t> head, size_t lastOffset, unsigned wanted) {
    unsigned seen = 0;
    if (head.size() < 4) return 0;
    // The last offset must leave four bytes to compare: for 1024 bytes that is 1020.
    if (lastOffset > head.size() - 4) lastOffset = head.size() - 4;
    for (size_t at = 0; at <= lastOffset; ++at) {
        for (const Marker& m : kMarkers) {
            // Skipping unwanted markers keeps seen within wanted, so the equality test below can
            // end the scan.
            if (!(wanted & m.flag) || (seen & m.flag)) continue;
            if (matchesAt(head, at, m.text)) seen |= m.flag;
        }
        if (seen == wanted) break;
    }
    return seen;
}

int IsRdcMjpgAvi(LPCWSTR path) {
    // Both markers must occur, in whatever order and at whatever distance within the head.
    return sniffFullHead(path, kMarkerMjpg | kMarkerRdc);
}

int HasMjpgMarker(LPCWSTR path) {
    return sniffFullHead(path, kMarkerMjpg);
}

int HasI420Marker(LPCWSTR path) {
    return sniffFullHead(path, kMarkerI420);
}

int HasLbyrMarker(LPCWSTR path) {
    return sniffReadBytes(path, kMarkerLbyr);
}

int HasMjpgOrDmb1Marker(LPCWSTR path) {
    return sniffReadBytes(path, kMarkerMjpg | kMarkerDmb1);
}

}  // namespace medialib
