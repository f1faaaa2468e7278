// Fuzz target: the input bytes as a slide-show project file. A timeline that loads is saved, and the
// saved file must load again and save to the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/win32/paths.h"
#include "slideshow/model/timeline.h"

namespace {

// Each input makes a round trip through a temporary folder that stands in for drive C. It is
// written as in.xml, loaded and saved as one.xml, then loaded into a second timeline and saved as
// two.xml. The folder and drive mapping are set up once and reused, so each run overwrites the
// files.
constexpr const char* kName = "slideshow_project";

std::string setUp() {
    char tmpl[] = "/tmp/kv-fuzz-project-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/c/p");
    platform::win32::resetDriveMap();
    // C:\p\in.xml now resolves to c/p/in.xml under the temporary root.
    platform::win32::setDriveRoot(u'C', root + "/c");
    return root;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = setUp();
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the load.
    std::ofstream(root + "/c/p/in.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    SLIDESHOW::CSLWTimeLine first;
    if (!first.LoadFromXML(u"C:\\p\\in.xml")) return 0;
    if (!first.SaveToXML(u"C:\\p\\one.xml")) fuzz::Fail(kName, "a loaded timeline does not save");
    SLIDESHOW::CSLWTimeLine second;
    if (!second.LoadFromXML(u"C:\\p\\one.xml")) fuzz::Fail(kName, "a saved file does not load");
    if (!second.SaveToXML(u"C:\\p\\two.xml")) fuzz::Fail(kName, "a reloaded timeline does not save");
    // The input itself isn't compared, since it may be laid out differently from what the writer
    // produces.
    if (readFile(root + "/c/p/one.xml") != readFile(root + "/c/p/two.xml"))
        fuzz::Fail(kName, "saving the reloaded timeline gives other bytes");
    return 0;
}
