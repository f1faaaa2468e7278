// Ten 4000 x 3000 JPEG photographs printed to one PDF: kvprint (the application's print job through the
// PDF spooler) against Pillow's save(..., "PDF", save_all=True) of the same files, each a process pinned
// to one core (taskset -c 0), under /usr/bin/time -v for its peak memory. The photographs are made once
// from scikit-image's astronaut picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string& Folder() {
    static const std::string dir = [] {
        std::string d = fs::temp_directory_path() / ("kv-bench-print-" + std::to_string(::getpid()));
        fs::create_directories(d + "/out");
        std::string make =
            "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageFilter\n"
            "src = Image.open('/usr/lib/python3/dist-packages/skimage/data/astronaut.png').convert('RGB')\n"
            "for i in range(10):\n"
            "    im = src.rotate(i * 7, resample=Image.BICUBIC, expand=False).resize((4000, 3000), "
            "Image.BICUBIC)\n"
            "    im.save(sys.argv[1] + '/photo%d.jpg' % i, quality=90)\n\" '" +
            d + "'";
        if (std::system(make.c_str()) != 0) std::fprintf(stderr, "could not make the photographs\n");
        std::ofstream(d + "/printers.ini") << "[Bench]\nDpi=600\nMargins=150,240,150,240\n"
                                              "Paper=1,Letter,2159,2794\nDefault=1\nOutput="
                                           << d << "/out\n";
        return d;
    }();
    return dir;
}

std::string Files() {
    std::string files;
    for (int i = 0; i < 10; ++i) files += " '" + Folder() + "/photo" + std::to_string(i) + ".jpg'";
    return files;
}

// Runs the command pinned to core 0 under /usr/bin/time -v; its peak resident size in MB.
double Run(const std::string& command) {
    std::string log = Folder() + "/time.log";
    std::string full = "taskset -c 0 /usr/bin/time -v -o '" + log + "' " + command + " >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) return -1;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        auto at = line.find("Maximum resident set size (kbytes): ");
        if (at != std::string::npos) return std::stod(line.substr(at + 36)) / 1024.0;
    }
    return -1;
}

void BM_Kvprint(benchmark::State& state) {
    std::string command = "env KV_PRINTERS='" + Folder() + "/printers.ini' XDG_DATA_HOME='" + Folder() +
                          "' KV_TEMP_DIR='" + Folder() + "/tmp' " KV_KVPRINT " pictures" + Files();
    double peak = 0;
    for (auto _ : state) {
        peak = Run(command);
        if (peak < 0) state.SkipWithError("kvprint failed");
        fs::remove_all(Folder() + "/out");
        fs::create_directories(Folder() + "/out");
    }
    state.counters["peak_MB"] = peak;
}

void BM_PillowPdf(benchmark::State& state) {
    std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image\n"
        "ims = [Image.open(p) for p in sys.argv[2:]]\n"
        "ims[0].save(sys.argv[1], 'PDF', resolution=72.0, save_all=True, append_images=ims[1:])\n\" '" +
        Folder() + "/out/pillow.pdf'" + Files();
    double peak = 0;
    for (auto _ : state) {
        peak = Run(command);
        if (peak < 0) state.SkipWithError("Pillow failed");
    }
    state.counters["peak_MB"] = peak;
}

BENCHMARK(BM_Kvprint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PillowPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
