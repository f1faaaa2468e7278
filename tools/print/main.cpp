// kvprint: the spooler's printers, and pictures printed through the desktop application's print job.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/printing/printing.h"
#include "platform/base/utf16.h"
#include "platform/print/print.h"
#include "platform/print/printer_config.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"
#include "tools/verb_main.h"

namespace {

namespace pr = platform::print;
// The verb table leads to two commands: one lists the configured printers with their papers, the
// other prints picture files. Printing fills a CPrinterSettings step by step and hands it to a
// CPrintJob with the files. The printer must be chosen before the paper, because paper names are
// looked up in the settings as they stand then. Success is judged by whether the last printed
// document has changed.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

void usage(FILE* out) {
    std::fprintf(
        out,
        "usage: kvprint VERB ...\n"
        "  kvprint printers\n"
        "  kvprint pictures [--printer NAME] [--paper NAME] [--landscape] [--scale PERCENT] FILE...\n");
}

// Having no printers is a normal answer here and exits with success, unlike in runPictures.
int runPrinters(int, char**) {
    auto printers = pr::LoadPrinterConfigs();
    if (printers.empty()) {
        std::printf("no printers\n");
        return kExitOk;
    }
    int def = pr::DefaultPrinterIndex(printers);
    for (size_t i = 0; i < printers.size(); ++i) {
        const auto& p = printers[i];
        // The default is marked by comparing indexes, so an index that matches no printer marks
        // none.
        std::printf("%s%s: port %s, %d dpi, %zu papers, output %s\n", p.name.c_str(),
                    static_cast<int>(i) == def ? " (default)" : "", p.port.c_str(), p.dpi, p.papers.size(),
                    pr::OutputFolder(p).c_str());
        for (const auto& paper : p.papers) {
            std::printf("  %d %s %d x %d\n", paper.id, paper.name.c_str(), paper.width, paper.height);
        }
    }
    return kExitOk;
}

// Arguments are checked in full before any printer is touched, so a usage error has no effect on
// the settings.
int runPictures(int argc, char** argv) {
    const char* printer = nullptr;
    const char* paper = nullptr;
    bool landscape = false;
    int scale = 100;
    std::vector<std::u16string> files;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // If one of these options is the last argument, it falls through to the "--" branch and is
        // a usage error.
        if ((a == "--printer" || a == "--paper" || a == "--scale") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--printer") printer = v;
            if (a == "--paper") paper = v;
            if (a == "--scale") {
                char* end = nullptr;
                long s = std::strtol(v, &end, 10);
                // An empty or non-numeric value leaves end at v, and "50%" leaves *end at the
                // percent sign; both are refused. The range makes the cast to int exact, and it
                // also stops the limit values strtol returns on overflow.
                if (end == v || *end || s < -100000 || s > 100000) return kExitUsage;
                scale = static_cast<int>(s);
            }
        } else if (a == "--landscape") {
            landscape = true;
        } else if (a.rfind("--", 0) == 0) {
            // Only a double dash marks an option, so "-a.png" is taken as a file.
            return kExitUsage;
        } else {
            // Linux paths reach the picture reader as Windows paths of the drive map.
            bool windows = a.size() > 1 && a[1] == ':';
            // "C:\a.png" passes unchanged, while "a.png" is first made absolute against the
            // current folder. The test is only for a colon in second place, so a Linux file named
            // "a:b.png" counts as a Windows path.
            files.push_back(windows
                                ? platform::base::toUtf16(a)
                                : platform::win32::exposeLinuxPath(std::filesystem::absolute(a).string()));
        }
    }
    if (files.empty()) return kExitUsage;
    hubvane::CPrinterSettings settings;
    // The printer loaded here is the one used when --printer is not given.
    if (settings.PrinterCount() < 1 || !settings.LoadPrinter(true)) {
        std::fprintf(stderr, "kvprint: no printer\n");
        return kExitFailed;
    }
    if (printer) {
        int found = -1;
        // The condition on found ends the loop at the first match; the comparison ignores case.
        for (int i = 0; i < settings.PrinterCount() && found < 0; ++i) {
            if (platform::win32::lstrcmpiA(settings.GetPrinterName(i), printer) == 0) found = i;
        }
        if (found < 0 || !settings.SelectPrinter(found)) {
            std::fprintf(stderr, "kvprint: no printer %s\n", printer);
            return kExitFailed;
        }
    }
    if (paper) {
        int found = -1;
        // This runs after SelectPrinter, so a paper is sought among those of the chosen printer.
        for (int i = 0; i < settings.GetPaperCount() && found < 0; ++i) {
            if (platform::win32::lstrcmpiA(settings.GetPaperName(i), paper) == 0) found = i;
        }
        if (found < 0) {
            std::fprintf(stderr, "kvprint: no paper %s on %s\n", paper, settings.PrinterName());
            return kExitFailed;
        }
        settings.SetPaper(found, true);
    }
    // false selects landscape; without the option the loaded orientation is left as it is.
    if (landscape) settings.SetOrientation(false);
    // Taken before the job starts: the same name afterwards, or an empty one, counts as nothing
    // printed.
    std::string before = pr::LastPrintedDocument();
    hubvane::CPrintJob job(&settings);
    job.PrintPictures(std::move(files), scale, 1, 1);
    std::string printed = pr::LastPrintedDocument();
    if (printed.empty() || printed == before) {
        std::fprintf(stderr, "kvprint: nothing printed\n");
        return kExitFailed;
    }
    std::printf("printed %s\n", printed.c_str());
    return kExitOk;
}

// The handlers read argv from index 0, so they expect the arguments that follow the verb.
const kv::tools::Verb kVerbs[] = {
    {"printers", "kvprint printers", runPrinters},
    {"pictures", "kvprint pictures [--printer NAME] [--paper NAME] [--landscape] [--scale PERCENT] FILE...",
     runPictures},
};

}  // namespace

int main(int argc, char** argv) {
    // Each picture takes blocks of tens of megabytes: kept on the heap when freed, the next picture reuses
    // them instead of mapping (and faulting in) fresh pages every time.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    // The trim threshold decides when free memory at the top of the heap goes back to the system.
    // 512 << 20 is 536870912, which still fits the int mallopt takes.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return kv::tools::runVerbMain("kvprint", argc, argv, kVerbs, usage, kExitOk, kExitUsage);
}
