// The server's resources: page dialogs and string table as data per language, and their module.
#include "camext/resources.h"

#include <cstring>
#include <mutex>

#include "camext/icons.h"
#include "camext/resource_texts.h"
#include "platform/base/utf16.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/user.h"

namespace camext {

namespace {

using namespace platform::user;

// Only the address of this byte matters: ModuleInstance hands it out as the module's handle, and
// its value is not used.
char gInstanceTag;

// Chooses the window class and style that MakeItem gives a row. A new value needs its own case
// there, or the item is left without a class.
enum Kind {
    kText,
    kCentred,
    kRadio,
    kRadioGroup,
    kManualRadio,
    kCheck,
    kPush,
    kGroupBox,
    kDropList,
    kSlider,
    kTicks,
    kIcon
};

// One control of a dialog, laid out for the English width of 251 units; MakeItem adapts it to the
// other languages.
struct Row {
    WORD id;
    Kind kind;
    // Both the caption to show and the key for TranslateText. Null leaves the caption unset, as
    // for sliders and lists.
    const char16_t* english;
    short x, y, cx, cy;
};

// Dialog sizes in dialog units, in the order of kLanguages.
constexpr short kDialogWidth[kLanguageCount] = {251, 278, 255, 257, 278, 251, 251, 251};
// Has one entry per language, like the widths. MakeItem does not shift rows downward, so the seven
// extra units of the Spanish dialog stay at its bottom.
constexpr short kDialogHeight[kLanguageCount] = {263, 263, 263, 263, 270, 263, 263, 263};
// Holds only while Japanese is the last entry of kLanguages; it decides the font in MakeDialog.
constexpr size_t kJapanese = kLanguageCount - 1;

// Builds the template entry for one row: position, translated caption, then class and style by
// kind. The shift is how much wider this language's dialog is than the English one.
DialogItem MakeItem(const Row& r, size_t language, short shift) {
    DialogItem item;
    // Rows with id 0 are never addressed by code, and 0xFFFF is the customary id for such
    // controls.
    item.id = r.id == 0 ? 0xFFFF : r.id;
    // The controls' column moves right by the extra width; the labels that reach it grow with it.
    item.x = r.x >= 140 ? static_cast<short>(r.x + shift) : r.x;
    item.y = r.y;
    // With the German shift of 27, "Flickerless image" ends at 57 + 80 = 137, past 135, and grows
    // from 80 to 107 units, while "Region" ends at 97 and keeps its 40. Only kText rows grow.
    item.cx = r.kind == kText && r.x < 140 && r.x + r.cx > 135 ? static_cast<short>(r.cx + shift) : r.cx;
    item.cy = r.cy;
    if (r.english) {
        const char16_t* text = TranslateText(r.english, language);
        // A caption without a table row is shown in English instead of being left blank.
        item.title.text = text ? text : r.english;
    }
    DWORD style = WS_CHILD | WS_VISIBLE;
    // The ordinals are the predefined dialog classes: 0x80 is a button, 0x82 a static and 0x85 a
    // combo box.
    switch (r.kind) {
        case kText:
            item.className.ordinal = 0x82;
            style |= SS_LEFT;
            break;
        case kCentred:
            item.className.ordinal = 0x82;
            style |= SS_CENTER;
            break;
        case kRadio:
            item.className.ordinal = 0x80;
            style |= BS_AUTORADIOBUTTON | BS_LEFTTEXT | WS_TABSTOP;
            break;
        case kRadioGroup:
            item.className.ordinal = 0x80;
            // WS_GROUP starts a new set of radio buttons, and checking an automatic one clears the
            // others of its set. Only this kind sets the flag, so the set runs on across texts and
            // sliders until the next kRadioGroup row. Row order therefore matters.
            style |= BS_AUTORADIOBUTTON | BS_LEFTTEXT | WS_TABSTOP | WS_GROUP;
            break;
        case kManualRadio:
            item.className.ordinal = 0x80;
            // Without the AUTO style a click only notifies the dialog; the page's code has to move
            // the check mark itself.
            style |= BS_RADIOBUTTON | BS_LEFTTEXT | WS_TABSTOP;
            break;
        case kCheck:
            item.className.ordinal = 0x80;
            style |= BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP;
            break;
        case kPush:
            item.className.ordinal = 0x80;
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            break;
        case kGroupBox:
            item.className.ordinal = 0x80;
            style |= BS_GROUPBOX;
            break;
        case kDropList:
            item.className.ordinal = 0x85;
            // The height of a drop list includes its opened part, which is why row 1046 is 118
            // units high although the next rows start 20 units below it.
            style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
            break;
        case kSlider:
            // The trackbar is a common control without a predefined ordinal, so it is named by its
            // class text.
            item.className.text = TRACKBAR_CLASS;
            style |= TBS_NOTICKS | WS_TABSTOP;
            break;
        case kTicks:
            item.className.text = TRACKBAR_CLASS;
            style |= TBS_BOTTOM | WS_TABSTOP;
            break;
        case kIcon:
            item.className.ordinal = 0x82;
            // The picture itself is not known here; MakeAudioDialog puts it into the title
            // afterwards.
            style |= SS_ICON;
            break;
    }
    item.style = style;
    return item;
}

// A row's picture (icon) or a horizontal line (icon 0) from x to the dialog's right edge less `right`.
struct Decoration {
    // Zero selects the line, so it cannot serve as a picture id.
    WORD icon;
    short x, y, right;
};

// Pictures and lines keep their x in each language, because they stand left of the column that
// moves. Only the length of a line follows the dialog's width.
DialogItem MakeDecoration(const Decoration& d, short dialogWidth) {
    DialogItem item;
    item.id = 0xFFFF;
    item.className.ordinal = 0x82;
    item.x = d.x;
    item.y = d.y;
    if (d.icon) {
        item.title.ordinal = d.icon;
        item.style = WS_CHILD | WS_VISIBLE | SS_ICON;
        item.cx = item.cy = 10;
    } else {
        item.style = WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ;
        // A General line with x 7 and right 7 is 251 - 7 - 7 = 237 units long in English and 264
        // in German.
        item.cx = static_cast<short>(dialogWidth - d.right - d.x);
        item.cy = 1;
    }
    return item;
}

// Assembles a page for one language, rows first and decorations after them, so the tab order is
// the order of the rows. The language must be below kLanguageCount, as it indexes the size tables
// unchecked. A count of 0 allows a null array, which MakeAudioDialog uses to get just the frame.
DialogTemplate MakeDialog(const Row* rows, size_t count, const Decoration* decorations,
                          size_t decorationCount, size_t language) {
    DialogTemplate t;
    // DS_CONTROL makes the dialog work as a child inside another one, and DS_SETFONT is what makes
    // the point size and face below count.
    t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    // Lets the Tab key of the surrounding dialog step into this page's controls.
    t.exStyle = WS_EX_CONTROLPARENT;
    t.cx = kDialogWidth[language];
    t.cy = kDialogHeight[language];
    t.pointSize = language == kJapanese ? 10 : 8;
    t.face = language == kJapanese ? u"MS UI Gothic" : u"Verdana";
    // Gives 27 for German and Spanish, 4 for French, 6 for Dutch and 0 for the others.
    auto shift = static_cast<short>(t.cx - kDialogWidth[0]);
    for (size_t i = 0; i < count; ++i) t.items.push_back(MakeItem(rows[i], language, shift));
    for (size_t i = 0; i < decorationCount; ++i) t.items.push_back(MakeDecoration(decorations[i], t.cx));
    return t;
}

// Ids are unique only within a dialog: 1010 is an "Off" button here and the full automatic check
// box on the Picture page.
const Row kGeneralRows[] = {
    {1241, kText, u"Flickerless image", 57, 8, 80, 8},
    {1003, kRadio, u"On", 148, 8, 25, 10},
    {1004, kRadio, u"Off", 213, 8, 25, 10},
    {1002, kText, u"Region", 57, 20, 40, 8},
    {1005, kDropList, nullptr, 145, 20, 92, 33},
    {1025, kText, u"Face tracking", 57, 41, 80, 8},
    {1007, kRadioGroup, u"On", 148, 41, 25, 10},
    {1008, kRadio, u"Off", 213, 41, 25, 10},
    {1254, kText, u"Digital zoom", 57, 54, 80, 8},
    {1013, kRadioGroup, u"On", 148, 55, 25, 10},
    {1014, kRadio, u"Off", 213, 55, 25, 10},
    {1029, kText, u"Level", 57, 67, 30, 8},
    {1031, kTicks, nullptr, 142, 67, 96, 10},
    {1048, kCentred, u"1", 142, 78, 8, 8},
    {1049, kCentred, u"4.5", 186, 78, 11, 8},
    {1050, kCentred, u"8", 230, 78, 8, 8},
    {1026, kText, u"Picture enhancer", 57, 94, 80, 8},
    {1009, kRadioGroup, u"On", 148, 93, 25, 10},
    {1010, kRadio, u"Off", 213, 93, 25, 10},
    {1028, kText, u"Level", 57, 107, 30, 8},
    {1027, kSlider, nullptr, 142, 107, 96, 10},
    {1251, kText, u"Vividra demo mode", 57, 121, 80, 8},
    {1011, kRadioGroup, u"On", 148, 121, 25, 10},
    {1012, kRadio, u"Off", 213, 121, 25, 10},
};

// The buttons 1042 to 1045 belong to the set started by 1038, because no row between them starts
// another. Inserting a kRadioGroup row there would let two of them be checked at once.
const Row kPictureRows[] = {
    {1010, kCheck, u"Full automatic control", 60, 4, 86, 10},
    {1035, kText, u"Frame rate", 89, 20, 50, 8},
    {1046, kDropList, nullptr, 163, 20, 73, 118},
    {0, kGroupBox, u"Defaults", 6, 29, 44, 66},
    {1031, kPush, u"Reset", 10, 38, 36, 14},
    {1032, kPush, u"Restore", 10, 57, 36, 14},
    {1034, kPush, u"Save", 10, 76, 36, 14},
    {1014, kText, u"Auto Exposure", 89, 40, 60, 8},
    {1036, kRadioGroup, u"On", 169, 39, 25, 10},
    {1037, kRadio, u"Off", 211, 39, 25, 10},
    {1048, kText, u"Shutter Speed", 89, 52, 55, 8},
    {1047, kSlider, nullptr, 148, 53, 90, 10},
    {1041, kText, u"Gain", 89, 64, 50, 8},
    {1023, kSlider, nullptr, 148, 65, 90, 10},
    {1040, kText, u"Auto White Balance", 89, 80, 70, 8},
    {1038, kRadioGroup, u"On", 169, 79, 25, 10},
    {1039, kRadio, u"Off", 211, 79, 26, 10},
    {1042, kRadio, u"Indoor", 86, 92, 35, 10},
    {1043, kRadio, u"Outdoor", 132, 92, 42, 10},
    {1044, kRadio, u"Fluorescense", 177, 92, 60, 10},
    {1284, kText, u"Red", 89, 107, 20, 8},
    {1269, kSlider, nullptr, 148, 108, 90, 10},
    {1045, kRadio, nullptr, 113, 115, 8, 10},
    {1285, kText, u"Blue", 89, 120, 20, 8},
    {1270, kSlider, nullptr, 148, 120, 90, 10},
    {1011, kText, u"Brightness", 89, 135, 50, 8},
    {1019, kSlider, nullptr, 148, 135, 90, 10},
    {1012, kText, u"Contrast", 89, 147, 50, 8},
    {1020, kSlider, nullptr, 148, 147, 90, 10},
    {1013, kText, u"Gamma", 89, 159, 50, 8},
    {1022, kSlider, nullptr, 148, 159, 90, 10},
    {1015, kText, u"Saturation", 89, 171, 50, 8},
    {1021, kSlider, nullptr, 148, 171, 90, 10},
    {1018, kText, u"Black && White", 89, 185, 60, 8},
    {1026, kManualRadio, u"On", 171, 184, 25, 10},
    {1029, kManualRadio, u"Off", 213, 184, 25, 10},
    {1016, kText, u"Backlight compensation", 89, 198, 78, 8},
    {1024, kManualRadio, u"On", 171, 197, 25, 10},
    {1027, kManualRadio, u"Off", 213, 197, 25, 10},
    {1017, kText, u"Mirror", 89, 211, 50, 8},
    {1025, kManualRadio, u"On", 171, 210, 25, 10},
    {1028, kManualRadio, u"Off", 213, 210, 25, 10},
};

// Each row's picture, and the lines under the region row and above the enhancer row.
const Decoration kGeneralDecorations[] = {
    {kGeneralIcons[0], 40, 7, 0},
    {kGeneralIcons[1], 40, 19, 0},
    {kGeneralIcons[2], 40, 40, 0},
    {kGeneralIcons[3], 40, 53, 0},
    {kGeneralIcons[4], 40, 93, 0},
    {kGeneralIcons[5], 40, 120, 0},
    {0, 7, 35, 7},
    {0, 7, 89, 7},
};

// The rows' pictures, and the lines between the full-automatic, frame-rate, exposure, white-balance and
// picture blocks.
const Decoration kPictureDecorations[] = {
    {kPictureIcons[0], 46, 4, 0},
    {kPictureIcons[1], 73, 19, 0},
    {kPictureIcons[2], 73, 39, 0},
    {kPictureIcons[3], 73, 79, 0},
    {kPictureIcons[4], 73, 134, 0},
    {kPictureIcons[5], 73, 146, 0},
    {kPictureIcons[6], 73, 158, 0},
    {kPictureIcons[7], 73, 170, 0},
    {kPictureIcons[8], 73, 184, 0},
    {kPictureIcons[9], 73, 197, 0},
    {0, 56, 16, 6},
    {0, 56, 34, 6},
    {0, 56, 76, 6},
    {0, 56, 131, 6},
};

// The Audio dialog: a row's control, hidden unless `shown`; icon statics carry a picture id or a name.
struct AudioRow {
    WORD id;
    Kind kind;
    const char16_t* english;
    short x, y, cx, cy;
    bool shown;
    // Takes precedence over iconName; 0 means that the row has no numbered picture.
    WORD icon = 0;                       // a picture of the module
    const char16_t* iconName = nullptr;  // a picture by name (the module has none of these)
    bool disabled = false;
};

// Hidden rows are still created, so code can find them by id. Some share a place, such as the
// boxes 1286 and 1280, and would cover each other if shown together.
const AudioRow kAudioRows[] = {
    {0, kIcon, nullptr, 10, 8, 10, 10, true, 306},
    {1027, kText, u"Microphone volume", 40, 9, 150, 8, true},
    {1008, kSlider, nullptr, 36, 22, 205, 14, true},
    {1029, kText, u"Audio Format: 44100 Hz, 16 bits, Stereo, CD quality", 40, 42, 205, 8, true},
    {1257, kGroupBox, u"Volume level wizard", 7, 60, 237, 90, true},
    {1048, kIcon, nullptr, 22, 76, 10, 60, true, 157},
    {1047, kIcon, nullptr, 42, 76, 10, 60, true, 157},
    {0, kCentred, u"L", 22, 134, 8, 8, true},
    {0, kCentred, u"R", 42, 134, 8, 8, true},
    {1285, kPush, u"Start", 180, 76, 54, 14, true},
    {1267, kText, u"Message", 70, 100, 165, 40, true},
    {1273, kIcon, nullptr, 10, 220, 10, 10, false, 0, u"IDI_MicroOn"},
    {1293, kIcon, nullptr, 24, 220, 10, 10, false, 0, u"IDI_VolumeOn"},
    {1269, kSlider, nullptr, 40, 220, 80, 12, false},
    {1302, kIcon, nullptr, 124, 220, 10, 10, false, 0, u"IDI_BalanceOn"},
    {1308, kCheck, u"Mute", 140, 220, 50, 10, false},
    {1286, kGroupBox, u"Format", 7, 214, 237, 40, false},
    {1295, kText, u"", 150, 236, 90, 8, false},
    {1312, kText, u"123", 14, 236, 130, 8, false},
    {1062, kPush, u"Ocuvo", 196, 220, 44, 12, false},
    {1278, kCheck, u"Use preferred devices only", 14, 236, 120, 10, false},
    {1280, kGroupBox, u"Set preferred recording device", 7, 214, 237, 40, false},
    {1135, kIcon, nullptr, 200, 236, 10, 10, false, 0, u"IDI_PopUpSGreenOn", true},
    {1313, kIcon, nullptr, 214, 236, 10, 10, false, 0, u"IDI_VManLarge"},
    {1271, kText, u"x", 230, 236, 8, 8, false},
};

// Takes the empty frame from MakeDialog and adds the rows itself, since they carry pictures and
// states that Row has no fields for.
DialogTemplate MakeAudioDialog(size_t language) {
    DialogTemplate t = MakeDialog(nullptr, 0, nullptr, 0, language);
    auto shift = static_cast<short>(t.cx - kDialogWidth[0]);
    for (const AudioRow& r : kAudioRows) {
        DialogItem item = MakeItem(Row{r.id, r.kind, r.english, r.x, r.y, r.cx, r.cy}, language, shift);
        if (r.icon)
            item.title.ordinal = r.icon;
        else if (r.iconName)
            item.title.text = r.iconName;
        // The low four bits of a button style are a number and not separate flags, so the old type
        // is cleared before the default-button type is set.
        if (r.id == 1285) item.style = (item.style & ~0xFu) | BS_DEFPUSHBUTTON;
        // MakeItem makes each control visible, so hiding has to come after it.
        if (!r.shown) item.style &= ~WS_VISIBLE;
        if (r.disabled) item.style |= WS_DISABLED;
        t.items.push_back(item);
    }
    return t;
}

}  // namespace

// Returns the same value on each call, so templates registered under it can be looked up with it
// later. It is an identity only and does not point to a loaded image.
HINSTANCE ModuleInstance() {
    return reinterpret_cast<HINSTANCE>(&gInstanceTag);
}

void RegisterDialogs() {
    static std::once_flag once;
    // Threads that call at the same time wait until the first has finished. If the registration
    // throws, the next call tries again.
    std::call_once(once, [] {
        RegisterIcons();
        // The index i picks both the language id and the text column, which keeps each template's
        // tag and wording in step.
        for (size_t i = 0; i < kLanguageCount; ++i) {
            registerDialogTemplate(ModuleInstance(), kGeneralDialog, kLanguages[i],
                                   MakeDialog(kGeneralRows, std::size(kGeneralRows), kGeneralDecorations,
                                              std::size(kGeneralDecorations), i));
            registerDialogTemplate(ModuleInstance(), kPictureDialog, kLanguages[i],
                                   MakeDialog(kPictureRows, std::size(kPictureRows), kPictureDecorations,
                                              std::size(kPictureDecorations), i));
            registerDialogTemplate(ModuleInstance(), kAudioDialog, kLanguages[i], MakeAudioDialog(i));
        }
    });
}

// Asks for the calling thread's UI language on each call, so a language change takes effect at
// once for strings.
std::u16string LoadModuleStringW(UINT id) {
    const char16_t* text = StringText(id, LanguageIndex(GetThreadUILanguage()));
    // The null check is needed because constructing a string from a null pointer is undefined.
    return text ? text : u"";
}
// Copies the string as UTF-8, cut to fit and terminated, and returns the bytes written without the
// terminator. French "Général" with size 6 starts with n = 5; byte 5 is the second half of an é,
// so n drops to 4 and "Gén" is stored.
int LoadModuleString(UINT id, char* buffer, int size) {
    // Here the buffer stays untouched, whereas an unknown id also returns 0 but stores an empty
    // string.
    if (!buffer || size <= 0) return 0;
    std::string text = platform::base::toUtf8(LoadModuleStringW(id));
    // One byte is kept back for the terminator, so a size of 1 stores nothing else.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // Never cut a character in the middle.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // namespace camext
