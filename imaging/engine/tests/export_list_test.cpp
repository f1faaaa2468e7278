// pixengin.so exports the C calls of pixengin.h and nothing else; each part of the engine extends the
// list.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Pins the library's exported names to an exact list. The test has nm print the symbols the module
// defines, gathers their names in a set and compares it with this one, so an extra export fails
// just as a missing one does. Order in the list has no effect. Adding, renaming or removing an
// export means changing this list along with it.
const std::set<std::string> kExports = {
    "DbgTimerClear",
    "DbgTimerPause",
    "DbgTimerResume",
    "DbgTimerStart",
    "DbgTimerWriteLog",
    "pixCheckBaseObjectType",
    "pixCheckCanSave",
    "pixCloneBlock",
    "pixCloneLayer",
    "pixClonePicture",
    "pixClonePictureProp",
    "pixCopyLayer",
    "pixCreateAction",
    "pixCreateBlock",
    "pixCreateLayer",
    "pixCreatePicture",
    "pixCreateRectMask",
    "pixCropResize",
    "pixCropTransform",
    "pixCutLayer",
    "pixCreateView",
    "pixCloneView",
    "pixDestroyView",
    "pixGetViewProperty",
    "pixSetViewProperty",
    "pixGetLayerVisibility",
    "pixSetLayerVisibility",
    "pixViewSetShowQualityGrade",
    "pixViewGetDirty",
    "pixDrawView",
    "pixGetViewCache",
    "pixShowSelection",
    "pixGetZoomLevel",
    "pixDrawMoveBorder",
    "pixPPtoVP",
    "pixVPtoPP",
    "pixLPtoPP",
    "pixPPtoLP",
    "pixVPtoLP",
    "pixLPtoVP",
    "pixMergeMasks",
    "pixCreateFloatLayer",
    "pixFindLayerWithFloat",
    "pixDiscardFloatLayer",
    "pixGetDataLayer",
    "pixAttachDataLayer",
    "pixGetSelection",
    "pixSetSelection",
    "pixDestroyAction",
    "pixDestroyBlock",
    "pixDestroyLayer",
    "pixDestroyPicture",
    "pixDestroyRectMask",
    "pixDib2Layer",
    "pixDiscardBlock",
    "pixEnumBlocks",
    "pixExportImage",
    "pixExportLayer",
    "pixEnumLayerProperties",
    "pixEnumPictureProperties",
    "pixGetAction",
    "pixGetActionProperty",
    "pixGetImageInfo",
    "pixGetLayer",
    "pixGetLayerBits",
    "pixGetLayerProperty",
    "pixGetMaskBoundRect",
    "pixGetPictureAction",
    "pixGetPictureBits",
    "pixGetPictureProperty",
    "pixGetTextProperty",
    "pixImportJpegToPicture",
    "pixImportToLayer",
    "pixImportToPicture",
    "pixInitRunHeap",
    "pixInsertAction2Action",
    "pixInsertAction2Picture",
    "pixInsertBlock",
    "pixInsertLayer",
    "pixInsertMaskEx",
    "pixIsExternLayer",
    "pixLayerAttachFloat",
    "pixLayerAttachMask",
    "pixLayerGetFloat",
    "pixLayerGetMask",
    "pixLayerRaster",
    "pixLoadFilePlugIns",
    "pixLockBlock",
    "pixMergeLayers",
    "pixPictureGetSize",
    "pixQueryMaskLineInfo",
    "pixRasterRectMask",
    "pixRedoAction",
    "pixRemoveAction",
    "pixRemoveLayer",
    "pixRemoveMaskEx",
    "pixSeekAction",
    "pixSetActionProperty",
    "pixSetLayerBits",
    "pixSetLayerProperty",
    "pixSetPictureProperty",
    "pixSetTextProperty",
    "pixSwapLayer",
    "pixTransform",
    "pixUndoAction",
    "pixUnloadFilePlugIns",
    "pixUnlockBlock",
};

TEST(PixenginExports, DefinedSymbolsAreTheList) {
    // The -D option reads the dynamic symbol table, which is what other modules can link to, and
    // --defined-only drops the symbols the library itself imports. The quotes keep a module path
    // with spaces in one piece. The macro must be a string that the build supplies.
    const std::string command = std::string("nm -D --defined-only '") + KV_PIXENGIN_MODULE + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // A null pipe means the command could not be launched at all. If the shell starts but finds no
    // nm, that shows only in the exit status below.
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line such as "0000000000001139 T pixGetLayer" splits at the blanks into three fields.
        // The type letter is not looked at, so exported data counts as well as functions.
        fields >> address >> type >> name;
        // Lines with fewer than three fields leave the name empty and are skipped.
        if (!name.empty()) names.insert(name);
    }
    // Checked before the comparison, so a failed nm is reported as such and not as a long list of
    // missing names.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, kExports);
}

}  // namespace
