// Unit tests of the camera's pieces: tables, mode command, raw layout, packetizer, registers, controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/camera/camera_frame.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/camera_registers.h"
#include "platform/camera/camera_tables.h"
#include "platform/camera/mode_command.h"
#include "platform/camera/packetizer.h"
#include "platform/camera/picture_controls.h"
#include "platform/camera/raw_payload.h"
#include "platform/camera/scaler.h"
#include "platform/camera/test_pattern.h"

namespace platform::camera {
namespace {

// Exercises the camera's parts one at a time, called directly with no bus between. Two patterns
// recur. Values written out by hand pin the tables and byte layouts that both ends have to agree
// on, while round trips such as build and parse, pack and unpack or set and get show that a pair
// of functions are inverses. Mode table rows are checked for consistency and then serve as input
// to the mode command test. TestPattern supplies repeatable pictures, and each test builds its own
// objects, so their order does not matter.
TEST(CameraTables, PinnedRowsAndWords) {
    const uint32_t set0[8] = {0, 0, 0x249, 0x249, 0x124a, 0x124a, 0x9292, 0x9292};
    const uint32_t set14[8] = {0, 0, 0x0a492, 0x126db, 0x136e4, 0x1b925, 0x25bb6, 0x24b77};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(WidthTable[3][WidthWordIndex(0, 0, k)], set0[k]);
        EXPECT_EQ(WidthTable[3][WidthWordIndex(0, 14, k)], set14[k]);
    }
    struct Row {
        int a, g, r;
        int compressed;
        float ratio;
        int bandBits, packetWord, bandWord, lastWord;
        int b24, b25, b26, b27, b28;
    };
    // The first three numbers select the row by alternate, group and rate index. The rows span
    // several alternates and both formats, so a wrong stride in ModeRowIndex shows up as well as a
    // wrong entry.
    const Row rows[] = {{1, 0, 0, 1, 12.21f, 2516, 192, 1796, 128, 1, 11, 6, 7, 122},
                        {1, 1, 0, 1, 3.05f, 5033, 191, 4633, 128, 2, 5, 3, 2, 244},
                        {1, 3, 0, 0, 1.0f, 0, 146, 0, 128, 2, 24, 0, 1, 244},
                        {2, 3, 2, 1, 1.5f, 5111, 292, 4911, 128, 2, 19, 4, 1, 244},
                        {3, 0, 0, 1, 5.21f, 5900, 448, 5100, 128, 2, 4, 6, 4, 244}};
    for (const Row& x : rows) {
        const CameraModeRow& m = CameraModeTable[ModeRowIndex(x.a, x.g, x.r)];
        SCOPED_TRACE(std::to_string(x.a) + "," + std::to_string(x.g) + "," + std::to_string(x.r));
        EXPECT_EQ(m.compressed, x.compressed);
        EXPECT_EQ(m.ratio, x.ratio);
        EXPECT_EQ(m.bandBits, x.bandBits);
        EXPECT_EQ(m.packetWord, x.packetWord);
        EXPECT_EQ(m.bandWord, x.bandWord);
        EXPECT_EQ(m.lastWord, x.lastWord);
        EXPECT_EQ(m.compressionType, x.b24);
        EXPECT_EQ(m.modeByteA, x.b25);
        EXPECT_EQ(m.modeByteB, x.b26);
        EXPECT_EQ(m.tableIndex, x.b27);
        EXPECT_EQ(m.modeByteC, x.b28);
    }
    // Its neighbour at rate index 2 has 292, so an index that is off by one row fails here.
    EXPECT_EQ(CameraModeTable[ModeRowIndex(2, 3, 1)].packetWord, 291);
    EXPECT_EQ(CameraModeTable[ModeRowIndex(3, 3, 2)].packetWord, 437);
}

TEST(CameraTables, ModeTableIsConsistentWithTheBus) {
    // Support pattern per alternate and group class (0; 1-2; 3-4), rate indices 0..8.
    const char* support[10][3] = {{},
                                  {".........", "C........", "UCCCC...."},
                                  {".........", "CC.......", "UUCCCCC.."},
                                  {"C........", "CCCC.....", "UUUCCCC.."},
                                  {"CC.......", "UCCCCCC..", "UUUUCCC.."},
                                  {"CC.......", "UCCCCCC..", "UUUUUCC.."},
                                  {"CC.......", "UCCCCCC..", "UUUUUCC.."},
                                  {"CC.......", "UCCCCCC..", "UUUUUCC.."},
                                  {"CCCCCCC..", "UCCCCCC..", "UUUUUUU.."},
                                  {"CCCCCCC..", "UCCCCCC..", "UUUUUUU.."}};
    for (int a = 1; a <= 9; ++a) {
        for (int g = 0; g < 5; ++g) {
            for (int r = 0; r < 9; ++r) {
                const CameraModeRow& m = CameraModeTable[ModeRowIndex(a, g, r)];
                const char want = support[a][g == 0 ? 0 : (g <= 2 ? 1 : 2)][r];
                SCOPED_TRACE(std::to_string(a) + "," + std::to_string(g) + "," + std::to_string(r));
                ASSERT_EQ(m.supported != 0, want != '.');
                // The contents of an unsupported row are not checked, so no other code should rely
                // on them.
                if (!m.supported) continue;
                EXPECT_EQ(m.compressed != 0, want == 'C');
                EXPECT_EQ(m.lastWord, 128);
                // Identical groups, and 60 frames per second repeating 30.
                const int twin = g == 1 ? 2 : g == 2 ? 1 : g == 3 ? 4 : g == 4 ? 3 : 0;
                EXPECT_EQ(std::memcmp(&m, &CameraModeTable[ModeRowIndex(a, twin, r)], sizeof(m)), 0);
                if (r == 6) {
                    EXPECT_EQ(std::memcmp(&m, &CameraModeTable[ModeRowIndex(a, g, 5)], sizeof(m)), 0);
                }
                // A frame goes out at the row's packet length within one frame interval.
                EXPECT_LE(m.packetWord, kAlternatePacketSize[static_cast<size_t>(a)]);
                const CaptureSize size = kCaptureSizes[static_cast<size_t>(g)];
                const uint32_t bytes = FrameBytes(size.width, size.height, m.compressed, m.bandBits);
                // Rate index 6 repeats the rows of index 5, so its frame interval is taken from
                // index 5 as well.
                const int fps = kFramesPerSecond[static_cast<size_t>(r == 6 ? 5 : r)];
                // The division rounds up, since a partly filled packet still takes a whole
                // millisecond. Alternate 1, group 3, rate 0 is raw 160 x 120: 28800 payload bytes
                // plus header and trailer at 146 bytes a packet need 198 packets, within the 200
                // ms of 5 frames per second.
                EXPECT_LE((bytes + m.packetWord - 1) / m.packetWord, static_cast<uint32_t>(1000 / fps));
                if (m.compressed) {
                    EXPECT_LE(m.tableIndex, 7);
                    EXPECT_TRUE(m.compressionType == 1 || m.compressionType == 2);
                    // Every block fits as a flat block at least.
                    const int dcBits = m.compressionType == 2 ? 8 : 7;
                    // At 640 wide a band has 160 + 80 = 240 blocks. The row for alternate 1 has
                    // type 1 and needs 240 x 9 + 12 = 2172 of its 2516 bits; the one for alternate
                    // 3 has type 2 and needs 2412 of 5900.
                    EXPECT_GE(m.bandBits, (size.width / 4 + size.width / 8) * (dcBits + 2) + 12);
                }
            }
        }
    }
    // Alternates with video bandwidth rise; alternate 0 has none.
    EXPECT_EQ(kAlternatePacketSize[0], 0);
    for (int a = 1; a <= 9; ++a)
        EXPECT_GE(kAlternatePacketSize[static_cast<size_t>(a)],
                  kAlternatePacketSize[static_cast<size_t>(a - 1)]);
    // 1023 bytes is the largest isochronous packet at USB full speed.
    EXPECT_LE(kAlternatePacketSize[9], 1023);
}

TEST(CameraTables, WidthWordsStayInsideTheirClass) {
    for (int t = 0; t < 8; ++t)
        for (int part = 0; part < 2; ++part)
            for (int s = 0; s < 16; ++s)
                for (int k = 0; k < 8; ++k) {
                    const uint32_t w = WidthTable[static_cast<size_t>(t)][WidthWordIndex(part, s, k)];
                    // Width classes 0 and 1 have nothing to shift away, and set 15 is the one that
                    // keeps full precision, so their words must be 0.
                    if (k < 2 || s == 15) {
                        EXPECT_EQ(w, 0u);
                        continue;
                    }
                    EXPECT_EQ(w >> 18, 0u);
                    // A shift larger than its class number would remove more than the class can
                    // hold. Together with the check above, this lets a word be used without a
                    // range test.
                    for (int p = 1; p < 16; ++p) EXPECT_LE(WidthShift(w, p), k) << t << part << s << k << p;
                }
    EXPECT_EQ(WidthShift(0x24B77, 1), 4);
    EXPECT_EQ(WidthShift(0x24B77, 15), 7);
    // Position 0 is checked only here; the loop above starts at position 1.
    EXPECT_EQ(WidthShift(0x24B77, 0), 1);
}

TEST(ModeCommand, RoundTripsTableRowsAndRefusesBadCodes) {
    struct Case {
        int alternate, group, rate, sizeIndex;
        int width;
        bool compressed;
        int fps;
    };
    // The last case uses rate index 6, which must come back as 30 frames per second just like
    // index 5.
    const Case cases[] = {{1, 3, 0, 4, 160, false, 5}, {2, 3, 2, 4, 160, true, 15},
                          {3, 0, 0, 0, 640, true, 5},  {1, 1, 0, 2, 320, true, 5},
                          {4, 1, 0, 2, 320, false, 5}, {8, 3, 5, 4, 160, false, 30},
                          {9, 0, 6, 0, 640, true, 30}};
    for (const Case& c : cases) {
        const CameraModeRow& row = CameraModeTable[ModeRowIndex(c.alternate, c.group, c.rate)];
        const auto bytes = BuildModeCommand(c.sizeIndex, c.rate, row);
        const auto mode = ParseModeCommand(bytes);
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(mode->width, c.width);
        EXPECT_EQ(mode->compressed, c.compressed);
        EXPECT_EQ(mode->framesPerSecond, c.fps);
        EXPECT_EQ(mode->packetWord, row.packetWord);
        EXPECT_EQ(mode->bandBits, row.bandBits);
        EXPECT_EQ(mode->tableIndex, row.tableIndex);
        EXPECT_EQ(mode->compressionType, row.compressionType);
        // The parsed mode and the table row must lead to the same frame size, because the host
        // uses it to judge whether a received frame is complete.
        EXPECT_EQ(mode->frameBytes(), FrameBytes(c.width, mode->height, c.compressed, row.bandBits));
    }
    // Size 4, raw, rate index 0: byte 0 is (3 << 3) | 5.
    EXPECT_EQ(BuildModeCommand(4, 0, CameraModeTable[ModeRowIndex(1, 3, 0)])[0], 29);
    auto bytes = BuildModeCommand(3, 0, CameraModeTable[ModeRowIndex(3, 0, 0)]);
    // The two word fields differ in byte order. The band bits are big-endian, 5900 being 23 x 256
    // + 12, while the packet length is little-endian, 448 being stored as 192 and then 1.
    EXPECT_EQ(bytes[3], 5900 >> 8);
    EXPECT_EQ(bytes[4], 5900 & 0xFF);
    EXPECT_EQ(bytes[9], 448 & 0xFF);
    EXPECT_EQ(bytes[10], 448 >> 8);
    // Each refusal starts from a fresh copy of a valid command, so the changed bytes alone explain
    // the result.
    std::array<uint8_t, 12> bad = bytes;
    bad[0] = static_cast<uint8_t>((5 << 3) | 5);  // unknown size code
    EXPECT_FALSE(ParseModeCommand(bad));
    bad = bytes;
    bad[0] = static_cast<uint8_t>((0 << 3) | 6);  // unknown rate code
    EXPECT_FALSE(ParseModeCommand(bad));
    bad = bytes;
    bad[0] = static_cast<uint8_t>((0 << 3) | 5);  // compressed 320 without a band size
    // Both codes in byte 0 are valid in this case; it is the zero band size that a compressed mode
    // cannot work with.
    bad[3] = bad[4] = 0;
    EXPECT_FALSE(ParseModeCommand(bad));
    EXPECT_FALSE(ParseModeCommand(std::span<const uint8_t>(bytes.data(), 11)));
}

TEST(RawPayload, BandLayoutAndRoundTrip) {
    Picture p;
    p.resize(8, 4);
    // Luma takes 0 to 31, U 100 to 107 and V 200 to 207. The ranges do not overlap, so a misplaced
    // byte tells which plane and position it came from.
    for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < p.u.size(); ++i) {
        p.u[i] = static_cast<uint8_t>(100 + i);
        p.v[i] = static_cast<uint8_t>(200 + i);
    }
    std::vector<uint8_t> out(RawPayloadBytes(8, 4));
    ASSERT_TRUE(PackRawPayload(p, out));
    // A line is made of groups of four luma and two chroma bytes. Eight pixels give 12 bytes a
    // line and 48 for the picture. Even lines carry U and odd lines V, so two lines together hold
    // one complete chroma row.
    const std::vector<uint8_t> expect = {
        0,  1,  2,  3,  100, 101, 4,  5,  6,  7,  102, 103,  // line 0: U row 0
        8,  9,  10, 11, 200, 201, 12, 13, 14, 15, 202, 203,  // line 1: V row 0
        16, 17, 18, 19, 104, 105, 20, 21, 22, 23, 106, 107,  // line 2: U row 1
        24, 25, 26, 27, 204, 205, 28, 29, 30, 31, 206, 207,  // line 3: V row 1
    };
    EXPECT_EQ(out, expect);
    Picture back;
    ASSERT_TRUE(UnpackRawPayload(out, 8, 4, back));
    EXPECT_EQ(back, p);
    TestPattern().render(3, 160, 120, p);
    out.assign(RawPayloadBytes(160, 120), 0);
    ASSERT_TRUE(PackRawPayload(p, out));
    ASSERT_TRUE(UnpackRawPayload(out, 160, 120, back));
    EXPECT_EQ(back, p);
    // One byte too few must be refused, not filled as far as it goes.
    EXPECT_FALSE(PackRawPayload(p, std::span<uint8_t>(out.data(), out.size() - 1)));
    // A width of 6 does not divide into groups of four luma samples. The buffer is far larger than
    // needed, so only the width can cause the refusal.
    p.resize(6, 4);
    EXPECT_FALSE(PackRawPayload(p, out));
}

// Packet lengths a frame of `bytes` gives at packet length `l`, plus the packets until idle.
std::vector<size_t> Cut(size_t bytes, uint32_t l) {
    FramePacketizer pk;
    // The packet buffer holds 1023 bytes, more than the lengths used here, so it is l that limits
    // each packet.
    std::vector<uint8_t> frame(bytes, 1), packet(1023);
    pk.start(frame, l);
    std::vector<size_t> lengths;
    while (pk.busy()) lengths.push_back(pk.next(packet));
    return lengths;
}

TEST(Packetizer, EveryFrameStartsWithALongerPacket) {
    // The frame ends with the first packet shorter than 4, so 10 bytes leave as 4, 4 and 2 and
    // need no extra packet.
    EXPECT_EQ(Cut(10, 4), (std::vector<size_t>{4, 4, 2}));
    EXPECT_EQ(Cut(8, 4), (std::vector<size_t>{4, 4, 0}));  // a multiple of L gets a zero-length packet
    EXPECT_EQ(Cut(3, 4), (std::vector<size_t>{3}));
    // Back to back frames: the first packet of each is longer than the one before it.
    FramePacketizer pk;
    std::vector<uint8_t> packet(64);
    std::vector<size_t> lengths;
    // Sizes 12 and 16 are multiples of 4, 9 and 5 are not, so both kinds of ending meet a
    // following frame.
    for (size_t size : {12u, 9u, 16u, 5u}) {
        std::vector<uint8_t> frame(size, static_cast<uint8_t>(size));
        pk.start(frame, 4);
        while (pk.busy()) lengths.push_back(pk.next(packet));
    }
    lengths.push_back(pk.next(packet));  // idle
    // The zeros after 12 and 16 bytes are what keeps frames apart. Without the first of them the
    // lengths would run 4, 4, 4, 4, 4, 1, and a host looking for a packet longer than the one
    // before would join two frames into one.
    const std::vector<size_t> expect = {4, 4, 4, 0, 4, 4, 1, 4, 4, 4, 4, 0, 4, 1, 0};
    EXPECT_EQ(lengths, expect);
}

TEST(CameraRegistersTest, SetsAreReadBack) {
    CameraRegisters regs;
    // Setting and reading can differ in request and selector: gain and shutter are set through the
    // picture request but read through the status request.
    struct Case {
        uint8_t set, get;
        uint16_t setSelector, getSelector;
        std::vector<uint8_t> value;
    };
    const Case cases[] = {
        {kSetPicture, kGetPicture, selector::kBrightness, selector::kBrightness, {90}},
        {kSetPicture, kGetPicture, selector::kContrast, selector::kContrast, {40}},
        {kSetPicture, kGetPicture, selector::kGamma, selector::kGamma, {20}},
        {kSetPicture, kGetPicture, selector::kBacklight, selector::kBacklight, {0}},
        {kSetPicture, kGetPicture, selector::kExposureMode, selector::kExposureMode, {255}},
        {kSetPicture, kGetStatus, selector::kGain, selector::kGainGet, {33}},
        {kSetPicture, kGetStatus, selector::kShutter, selector::kShutterGet, {148, 0}},
        {kSetColour, kGetColour, selector::kColourEnable, selector::kColourEnable, {0}},
        {kSetColour, kGetColour, selector::kSaturation, selector::kSaturation, {0x9C}},
        {kSetColour, kGetColour, selector::kRedGain, selector::kRedGain, {200}},
        {kSetColour, kGetColour, selector::kWhiteBalance, selector::kWhiteBalance, {3}},
        {kSetStatus, kGetStatus, selector::kFullAutomatic, selector::kFullAutomatic, {255}},
        {kSetStatus, kGetStatus, selector::kStreamingLight, selector::kStreamingLight, {2, 8}},
        {kSetStatus, kGetStatus, selector::kMainsFrequency, selector::kMainsFrequency, {255}},
        {kSetStatus, kGetStatus, selector::kMirror, selector::kMirror, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setSelector);
        std::vector<uint8_t> data = c.value;
        size_t n = 0;
        // The fields are request type, request, value, index and length. Type 0x40 is a vendor
        // request to the device, 0xC0 one from it. The count n is checked only after the read,
        // where it tells how many bytes came back.
        ASSERT_EQ(regs.handle({0x40, c.set, c.setSelector, kControlIndex, static_cast<USHORT>(data.size())},
                              data, n),
                  usb::ControlOutcome::Ack);
        std::vector<uint8_t> back(c.value.size(), 0xEE);
        ASSERT_EQ(regs.handle({0xC0, c.get, c.getSelector, kControlIndex, static_cast<USHORT>(back.size())},
                              back, n),
                  usb::ControlOutcome::Ack);
        EXPECT_EQ(n, c.value.size());
        EXPECT_EQ(back, c.value);
    }
    size_t n = 0;
    std::vector<uint8_t> one(1);
    // Wrong index, unknown selector, direction mismatch, missing data: all stall.
    EXPECT_EQ(regs.handle({0xC0, kGetPicture, selector::kBrightness, 4, 1}, one, n),
              usb::ControlOutcome::Stall);
    EXPECT_EQ(regs.handle({0xC0, kGetPicture, 0x7700, kControlIndex, 1}, one, n), usb::ControlOutcome::Stall);
    EXPECT_EQ(regs.handle({0x40, kGetPicture, selector::kBrightness, kControlIndex, 1}, one, n),
              usb::ControlOutcome::Stall);
    // The shutter value has two bytes, so one byte must be refused instead of being taken as half
    // a value.
    EXPECT_EQ(regs.handle({0x40, kSetPicture, selector::kShutter, kControlIndex, 1}, one, n),
              usb::ControlOutcome::Stall);
    EXPECT_EQ(regs.handle({0xC0, 8, 0, kControlIndex, 1}, one, n), usb::ControlOutcome::Stall);

    // Save, change, restore; factory reset.
    std::vector<uint8_t> none;
    const uint8_t brightness = regs.values().brightness;
    ASSERT_EQ(regs.handle({0x40, kSetStatus, selector::kSaveUserSettings, kControlIndex, 0}, none, n),
              usb::ControlOutcome::Ack);
    // The value must differ from the saved one, otherwise the restore would prove nothing.
    one = {5};
    ASSERT_EQ(regs.handle({0x40, kSetPicture, selector::kBrightness, kControlIndex, 1}, one, n),
              usb::ControlOutcome::Ack);
    ASSERT_EQ(regs.handle({0x40, kSetStatus, selector::kRestoreUserSettings, kControlIndex, 0}, none, n),
              usb::ControlOutcome::Ack);
    EXPECT_EQ(regs.values().brightness, brightness);
    ASSERT_EQ(regs.handle({0x40, kSetStatus, selector::kFactoryReset, kControlIndex, 0}, none, n),
              usb::ControlOutcome::Ack);
    // The whole set is compared with default values, so the factory reset has to cover each
    // control, not just the brightness changed above.
    EXPECT_EQ(regs.values(), ControlValues{});

    // Identity: type word little-endian, capability block, register 0xC200 through requests 10 and 9.
    std::vector<uint8_t> two(2);
    ASSERT_EQ(regs.handle({0xC0, kGetStatus, selector::kCameraType, kControlIndex, 2}, two, n),
              usb::ControlOutcome::Ack);
    EXPECT_EQ(two, (std::vector<uint8_t>{3, 0}));
    std::vector<uint8_t> caps(12);
    ASSERT_EQ(regs.handle({0xC0, kGetStatus, selector::kCapabilities, kControlIndex, 12}, caps, n),
              usb::ControlOutcome::Ack);
    EXPECT_EQ(caps[2] * 2, 112);
    EXPECT_EQ((caps[9] >> 2) & 3, 1);
    // The buffer starts at 0xFF so that the 0 expected below must have been written by the read.
    one = {0xFF};
    ASSERT_EQ(regs.handle({0xC0, kReadRegister, kFlagRegister, kRegisterIndex, 1}, one, n),
              usb::ControlOutcome::Ack);
    EXPECT_EQ(one[0], 0);
    one = {0};
    ASSERT_EQ(regs.handle({0x40, kWriteRegister, 0x1234, kRegisterIndex, 1}, one, n),
              usb::ControlOutcome::Ack);
    one = {7};
    ASSERT_EQ(regs.handle({0x40, kRegisterCommand, selector::kRegisterCommand, kRegisterIndex, 1}, one, n),
              usb::ControlOutcome::Ack);
    // Clearing the buffer between write and read makes sure that the 7 comes from the registers
    // and is not left over.
    one = {0};
    ASSERT_EQ(regs.handle({0xC0, kRegisterCommand, selector::kRegisterCommand, kRegisterIndex, 1}, one, n),
              usb::ControlOutcome::Ack);
    EXPECT_EQ(one[0], 7);
    one = {kRegisterOpen};
    ASSERT_EQ(regs.handle({0x40, kSetStatus, selector::kRegisterAccess, kControlIndex, 1}, one, n),
              usb::ControlOutcome::Ack);
    EXPECT_TRUE(regs.registerAccessOpen());
}

TEST(PictureControlsTest, NeutralIsIdentityAndControlsShowInThePicture) {
    // The controls work in place, so each step below starts from a new copy of base. Otherwise the
    // effects would add up and the comparison would be wrong.
    Picture base;
    TestPattern().render(0, 64, 48, base);
    PictureControls controls;
    EXPECT_TRUE(controls.identity());
    Picture p = base;
    controls.apply(p);
    EXPECT_EQ(p, base);

    ControlValues v;
    v.colourEnable = 0;
    controls.update(v);
    p = base;
    controls.apply(p);
    // Switching colour off may touch only the chroma planes.
    EXPECT_EQ(p.y, base.y);
    for (uint8_t c : p.u) EXPECT_EQ(c, 128);
    for (uint8_t c : p.v) EXPECT_EQ(c, 128);

    v = ControlValues{};
    v.brightness = 70;
    controls.update(v);
    p = base;
    controls.apply(p);
    long sumBase = 0, sum = 0;
    for (size_t i = 0; i < p.y.size(); ++i) {
        sumBase += base.y[i];
        sum += p.y[i];
    }
    // The sum over 64 x 48 = 3072 pixels must grow by more than 122880, a mean rise above 40.
    // Comparing sums leaves room for single pixels that are held at the top of the range.
    EXPECT_GT(sum, sumBase + static_cast<long>(p.y.size()) * 40);

    p = base;
    MirrorPicture(p);
    // Mirroring swaps columns within a row: luma column 0 takes column 63, and in the half-width
    // chroma planes column 0 takes column 31.
    EXPECT_EQ(p.y[0], base.y[63]);
    EXPECT_EQ(p.u[0], base.u[31]);
}

TEST(SceneMeterTest, LevelFallsWithBrightnessAndLoadRisesWithMotion) {
    // The level runs against brightness: a dark mean of 40 lies above 128, a medium 128 below 112.
    EXPECT_GT(SceneMeter::LevelForMeanLuma(40), 128);
    EXPECT_LT(SceneMeter::LevelForMeanLuma(128), 112);
    EXPECT_LT(SceneMeter::LevelForMeanLuma(200), SceneMeter::LevelForMeanLuma(100));
    Picture a, b;
    // At speed 0 the box stays at x = -20, outside the picture. At speed 40, frame 1 puts it at
    // 20, so picture b shows a box that a lacks, and that difference is the motion.
    TestPattern(TestPattern::Options{100, 0}).render(0, 160, 120, a);
    SceneMeter still;
    (void)still.measure(a);
    // The second measurement is the one that counts, because motion needs an earlier picture and
    // the first call has none.
    const auto r0 = still.measure(a);
    TestPattern(TestPattern::Options{100, 40}).render(1, 160, 120, b);
    SceneMeter moving;
    (void)moving.measure(a);
    const auto r1 = moving.measure(b);
    EXPECT_EQ(r0.load, SceneMeter::LoadForMotion(0));
    EXPECT_GT(r1.load, r0.load);
    // 140 more for a step from 5 to 10 frames per second keeps a still scene below the bandwidth limit.
    EXPECT_LE(r0.load + 60, 1119);
}

TEST(FrameHeaderTest, BigEndianWordsAndShortKind) {
    // The frame has an 8-byte header, 6 payload bytes and a 4-byte trailer. The first two payload
    // bytes are 1 and 2, so their sum of 3 is expected at byte 15, inside the trailer.
    std::vector<uint8_t> frame(8 + 6 + 4, 0);
    frame[8] = 1;
    frame[9] = 2;
    // The level of -3 is FF FD in two's complement, which shows both the sign and the byte order.
    FrameHeader h{7, 1, -3, 0x1234, 0xBEEF};
    WriteFrameHeaderAndTrailer(h, frame);
    EXPECT_EQ(frame[1], 1);
    EXPECT_EQ(frame[2], 0xFF);
    EXPECT_EQ(frame[3], 0xFD);
    EXPECT_EQ(frame[4], 0x12);
    EXPECT_EQ(frame[5], 0x34);
    EXPECT_EQ(frame[6], 0xBE);
    EXPECT_EQ(frame[7], 0xEF);
    EXPECT_EQ(frame[15], 3);  // payload sum
    h.kind = 2;
    WriteFrameHeaderAndTrailer(h, frame);
    // With kind 2, byte 7 of the header must repeat the last byte of the frame in place of the low
    // half of the word 0xBEEF.
    EXPECT_EQ(frame[7], frame.back());
}

TEST(ScalerTest, EqualSizeCopiesAndScalingKeepsFlatAreas) {
    Picture a;
    TestPattern().render(2, 160, 120, a);
    Picture b;
    ScalePicture(a, 160, 120, b);
    EXPECT_EQ(a, b);
    Picture flat;
    // Odd sides make the chroma planes round and the scale factors fractional. A flat area must
    // still come out exact, so the weights of each output sample have to add up to one without
    // rounding loss.
    flat.resize(33, 17);
    std::fill(flat.y.begin(), flat.y.end(), 77);
    std::fill(flat.u.begin(), flat.u.end(), 99);
    std::fill(flat.v.begin(), flat.v.end(), 201);
    ScalePicture(flat, 640, 480, b);
    for (uint8_t s : b.y) ASSERT_EQ(s, 77);
    for (uint8_t s : b.v) ASSERT_EQ(s, 201);
    ScalePicture(a, 320, 240, b);
    EXPECT_EQ(b.width, 320);
    // The target's chroma size follows from the new dimensions, 320 x 240 halved both ways,
    // whatever the picture held before.
    EXPECT_EQ(b.u.size(), 160u * 120u);
}

}  // namespace
}  // namespace platform::camera
