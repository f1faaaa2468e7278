// The server's resources: every language carries both page dialogs with the English controls and every
// string row; the thread's language picks them with the loader's fallback.
#include "camext/resources.h"

#include <gtest/gtest.h>

#include <set>

#include "camext/icons.h"
#include "camext/resource_texts.h"
#include "platform/user/dialog.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace kvtest {
namespace {

using namespace platform::user;

// The tests fetch each language's dialogs and strings and compare them with the English dialog and
// the text tables. The index i runs in step through kLanguages, the expected sizes and the columns
// of the text tables, so their orders have to agree. RegisterDialogs() comes before the first
// template lookup. String loading follows the thread's user interface language, which outlives a
// test, so the tests that change it hold this guard, and its destructor puts the old language
// back.
struct LanguageRestore {
    LANGID saved = GetThreadUILanguage();
    ~LanguageRestore() { SetThreadUILanguage(saved); }
};

// The ids keep the order of the template, so comparing two lists checks number and order together.
std::vector<DWORD> Ids(const DialogTemplate& t) {
    std::vector<DWORD> ids;
    for (const DialogItem& item : t.items) ids.push_back(item.id);
    return ids;
}

TEST(Resources, EveryLanguageCarriesEveryDialog) {
    camext::RegisterDialogs();
    struct Size {
        short cx, cy;
    };
    // In the order of kLanguages.
    const Size sizes[] = {{251, 263}, {278, 263}, {255, 263}, {257, 263},
                          {278, 270}, {251, 263}, {251, 263}, {251, 263}};
    for (WORD dialog : {camext::kGeneralDialog, camext::kPictureDialog}) {
        const DialogTemplate* english = findDialogTemplate(camext::ModuleInstance(), dialog, 1033);
        ASSERT_TRUE(english);
        for (size_t i = 0; i < camext::kLanguageCount; ++i) {
            LANGID language = camext::kLanguages[i];
            SCOPED_TRACE(testing::Message() << "dialog " << dialog << " language " << language);
            const DialogTemplate* t = findDialogTemplate(camext::ModuleInstance(), dialog, language);
            ASSERT_TRUE(t);
            // A language without its own dialog could be answered with the English one by the
            // fallback; comparing the pointers rules that out.
            EXPECT_TRUE(i == 0 || t != english);
            EXPECT_EQ(t->cx, sizes[i].cx);
            EXPECT_EQ(t->cy, sizes[i].cy);
            EXPECT_EQ(t->face, language == 1041 ? u"MS UI Gothic" : u"Verdana");
            EXPECT_EQ(t->pointSize, language == 1041 ? 10 : 8);
            // This has to stop the test on failure, because the loop below pairs the items of both
            // templates by index.
            ASSERT_EQ(Ids(*t), Ids(*english));
            size_t translated = 0, texts = 0;
            for (size_t k = 0; k < t->items.size(); ++k) {
                const DialogItem& item = t->items[k];
                const DialogItem& base = english->items[k];
                EXPECT_EQ(item.style, base.style) << item.id;
                EXPECT_EQ(item.className.text, base.className.text) << item.id;
                EXPECT_EQ(item.className.ordinal, base.className.ordinal) << item.id;
                // A control must end within the dialog, which matters where a translation has its
                // own layout.
                EXPECT_LE(item.x + item.cx, t->cx) << item.id;
                EXPECT_LE(item.y + item.cy, t->cy) << item.id;
                // Controls without a text, such as pictures named by a number, have nothing to
                // translate.
                if (base.title.text.empty()) continue;
                ++texts;
                // Every English text has its row in every language.
                const char16_t* expected = camext::TranslateText(base.title.text, i);
                ASSERT_TRUE(expected) << item.id;
                EXPECT_EQ(item.title.text, expected) << item.id;
                // The comparison adds 1 for a text that differs from the English one.
                translated += item.title.text != base.title.text;
            }
            // Apart from a few neutral texts ("1", "8", "Gamma", ...) a language has its own.
            if (i != 0) {
                // More than half of the texts must differ, which catches a language filled with
                // copies of the English rows.
                EXPECT_GT(translated * 2, texts);
            }
        }
    }
}

TEST(Resources, RowsHaveTheirPicturesAndTheBlocksTheirLines) {
    camext::RegisterDialogs();
    struct Case {
        WORD dialog;
        std::vector<WORD> icons;
        int lines;
    };
    const Case cases[] = {
        {camext::kGeneralDialog, {std::begin(camext::kGeneralIcons), std::end(camext::kGeneralIcons)}, 2},
        {camext::kPictureDialog, {std::begin(camext::kPictureIcons), std::end(camext::kPictureIcons)}, 4},
    };
    for (const Case& c : cases) {
        for (LANGID language : camext::kLanguages) {
            const DialogTemplate* t = findDialogTemplate(camext::ModuleInstance(), c.dialog, language);
            ASSERT_TRUE(t);
            std::vector<WORD> icons;
            int lines = 0;
            for (const DialogItem& item : t->items) {
                // 0x82 is the dialog template's number for the static class. The mask leaves the
                // type bits, so other style flags don't disturb the comparison. An icon's title
                // holds its resource number.
                if ((item.style & SS_TYPEMASK) == SS_ICON && item.className.ordinal == 0x82)
                    icons.push_back(item.title.ordinal);
                if ((item.style & SS_TYPEMASK) == SS_ETCHEDHORZ && item.className.ordinal == 0x82) {
                    ++lines;
                    // A separator has to span more than half of the dialog's width.
                    EXPECT_GT(item.cx, t->cx / 2);
                }
            }
            // The lists are compared in order, so two swapped pictures fail as well.
            EXPECT_EQ(icons, c.icons) << c.dialog << " " << language;
            EXPECT_EQ(lines, c.lines) << c.dialog << " " << language;
        }
    }
    // Every picture of the module is registered at 16 x 16 with something drawn on it.
    for (WORD id : camext::kIconIds) {
        HICON icon = LoadIconW(camext::ModuleInstance(), MAKEINTRESOURCEW(id));
        std::vector<uint32_t> px = iconPixels(icon);
        // 16 x 16 pixels make 256.
        ASSERT_EQ(px.size(), 256u) << id;
        size_t opaque = 0;
        // The top byte is alpha, so this counts the pixels that are not fully transparent.
        for (uint32_t p : px) opaque += (p >> 24) != 0;
        EXPECT_GT(opaque, 40u) << id;
        DestroyIcon(icon);
    }
}

TEST(Resources, EveryLanguageCarriesEveryString) {
    LanguageRestore restore;
    for (size_t i = 0; i < camext::kLanguageCount; ++i) {
        SetThreadUILanguage(camext::kLanguages[i]);
        for (UINT id : camext::StringIds()) {
            SCOPED_TRACE(testing::Message() << "string " << id << " language " << camext::kLanguages[i]);
            std::u16string text = camext::LoadModuleStringW(id);
            EXPECT_FALSE(text.empty());
            // The loader goes by the thread's language and the table by the index i; both have to
            // lead to the same row.
            EXPECT_EQ(text, camext::StringText(id, i));
        }
    }
    // The rows the pages load are all there.
    std::set<UINT> ids(camext::StringIds().begin(), camext::StringIds().end());
    for (UINT id : {1u, 2u, 3u, 32u, 33u, 34u, 35u, 36u, 40u, 41u, 42u, 45u, 46u})
        EXPECT_TRUE(ids.count(id)) << id;
    SetThreadUILanguage(1033);
    // An id without a row gives an empty string.
    EXPECT_TRUE(camext::LoadModuleStringW(47).empty());
}

TEST(Resources, LanguageFallback) {
    LanguageRestore restore;
    struct Case {
        LANGID asked;
        const char16_t* title;
    };
    // The low ten bits of a language id are its primary language: 2057 (0x0809) and 1033 (0x0409)
    // share 0x09, and 3079 shares 0x07 with 1031. The Chinese ids 1028 and 2052 share 0x04 and
    // still need different rows, so an exact match has to win over the primary language.
    const Case cases[] = {
        {1033, u"General"},   {2057, u"General"},    // English (United Kingdom): same primary language
        {1031, u"Allgemein"}, {3079, u"Allgemein"},  // German (Austria)
        {1028, u"一般"},      {2052, u"常规"},       // the two Chinese languages stay apart
        {1034, u"General"},   {1036, u"Général"},   {1043, u"Algemeen"},
        {1041, u"全般"},      {1040, u"General"},  // Italian: no resources, English
    };
    for (const Case& c : cases) {
        SetThreadUILanguage(c.asked);
        EXPECT_EQ(camext::LoadModuleStringW(1), c.title) << c.asked;
        char buffer[256];
        // For the narrow version it is enough that some text was written; its bytes are not
        // compared.
        EXPECT_GT(camext::LoadModuleString(1, buffer, sizeof buffer), 0) << c.asked;
    }
    // The dialog the loader picks is of the same language as the strings.
    camext::RegisterDialogs();
    const DialogTemplate* spanish =
        findDialogTemplate(camext::ModuleInstance(), camext::kGeneralDialog, 3082);
    // The Spanish title is "General" like the English one, so the strings above can't tell the two
    // apart. The equal pointers show that 1034 finds the dialog stored for 3082.
    EXPECT_EQ(findDialogTemplate(camext::ModuleInstance(), camext::kGeneralDialog, 1034), spanish);
}

}  // namespace
}  // namespace kvtest
