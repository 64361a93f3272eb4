// The library's include rules, read from the source tree as it stands: mode
// decision never reaches a pipeline stage, kernels reach nothing above the
// kernel folders, the per-level kernel folders reach no encoder logic, and
// no file includes itself through others. Each finding names the file and
// the include. The checks run on small planted trees too, so that a check
// that finds nothing is known to be able to find something.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ryx {
namespace {

namespace fs = std::filesystem;

// Files are named relative to Source ("Lib/Codec/dsp/sad.h", "API/RyxAv1Enc.h").
struct IncludeGraph {
    std::map<std::string, std::vector<std::string>> includes; // resolved quoted includes, in file order
    std::vector<std::string>                        unresolved; // "file: name"
};

bool is_source(const fs::path &p) {
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".c" || e == ".cpp";
}

bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The name of a quoted include on this line, or "" (system includes and
// everything else).
std::string quoted_include(const std::string &line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return "";
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return "";
    const size_t open = line.find_first_not_of(" \t", i + 7);
    if (open == std::string::npos || line[open] != '"')
        return "";
    const size_t close = line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// Reads Codec, Globals and the per-level folders ASM_* below source/Lib and
// resolves each quoted include as the compiler does: beside the including
// file first, then the include roots API, Lib/Globals, Lib/Codec.
IncludeGraph read_include_graph(const fs::path &source) {
    const fs::path lib = source / "Lib";
    std::vector<fs::path> tops = {lib / "Codec", lib / "Globals"};
    if (fs::is_directory(lib))
        for (const auto &e : fs::directory_iterator(lib))
            if (e.is_directory() && starts_with(e.path().filename().string(), "ASM_"))
                tops.push_back(e.path());
    const fs::path roots[] = {source / "API", lib / "Globals", lib / "Codec"};
    IncludeGraph   g;
    for (const fs::path &top : tops) {
        if (!fs::is_directory(top))
            continue;
        for (const auto &e : fs::recursive_directory_iterator(top)) {
            if (!e.is_regular_file() || !is_source(e.path()))
                continue;
            const std::string file = e.path().lexically_relative(source).generic_string();
            std::vector<std::string> &out = g.includes[file];
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) {
                const std::string name = quoted_include(line);
                if (name.empty())
                    continue;
                std::vector<fs::path> candidates = {e.path().parent_path() / name};
                for (const fs::path &r : roots) candidates.push_back(r / name);
                auto found = std::find_if(candidates.begin(), candidates.end(),
                                          [](const fs::path &c) { return fs::is_regular_file(c); });
                if (found == candidates.end())
                    g.unresolved.push_back(file + ": " + name);
                else
                    out.push_back(found->lexically_normal().lexically_relative(source).generic_string());
            }
        }
    }
    return g;
}

// "file includes target" for every include of a file that `from` takes that
// `allowed` refuses.
std::vector<std::string> includes_refused(const IncludeGraph &g, const std::function<bool(const std::string &)> &from,
                                          const std::function<bool(const std::string &)> &allowed) {
    std::vector<std::string> found;
    for (const auto &[file, targets] : g.includes)
        if (from(file))
            for (const std::string &t : targets)
                if (!allowed(t))
                    found.push_back(file + " includes " + t);
    return found;
}

// Stages sit on top: only the other stages and the API that builds them
// include one, so mode decision and every tool stay usable without threads.
std::vector<std::string> stage_includes_below_the_pipeline(const IncludeGraph &g) {
    return includes_refused(
        g,
        [](const std::string &f) {
            return starts_with(f, "Lib/Codec/") && !starts_with(f, "Lib/Codec/pipeline/");
        },
        [](const std::string &t) { return !starts_with(t, "Lib/Codec/pipeline/"); });
}

// The kernel-table registration sees every kernel and the CPU flags; the
// rest of dsp/ are kernels.
bool is_kernel_registration(const std::string &f) {
    return starts_with(f, "Lib/Codec/dsp/rtcd/") || starts_with(f, "Lib/Codec/dsp/rtcd.") ||
           f == "Lib/Codec/dsp/aom_dsp_rtcd.cpp" || f == "Lib/Codec/dsp/common_dsp_rtcd.cpp" ||
           f == "Lib/Codec/dsp/kernel_list.h";
}

std::vector<std::string> kernel_includes_above_kernels(const IncludeGraph &g) {
    std::vector<std::string> found = includes_refused(
        g, [](const std::string &f) { return starts_with(f, "Lib/Codec/dsp/") && !is_kernel_registration(f); },
        [](const std::string &t) {
            return starts_with(t, "Lib/Codec/base/") || starts_with(t, "Lib/Codec/common/") ||
                   starts_with(t, "Lib/Codec/dsp/");
        });
    const std::vector<std::string> levels = includes_refused(
        g, [](const std::string &f) { return starts_with(f, "Lib/ASM_"); },
        [](const std::string &t) {
            return !starts_with(t, "Lib/Codec/pipeline/") && !starts_with(t, "Lib/Codec/mode_decision/") &&
                   !starts_with(t, "Lib/Codec/encode/");
        });
    found.insert(found.end(), levels.begin(), levels.end());
    return found;
}

// One include circle as "a -> b -> ... -> a", or "" when there is none.
std::string include_circle(const IncludeGraph &g) {
    enum { kUnseen, kOnPath, kDone };
    std::map<std::string, int> state;
    std::vector<std::string>   path;
    std::string                circle;
    std::function<bool(const std::string &)> visit = [&](const std::string &f) {
        state[f] = kOnPath;
        path.push_back(f);
        auto it = g.includes.find(f);
        if (it != g.includes.end())
            for (const std::string &t : it->second) {
                if (state[t] == kOnPath) {
                    for (auto p = std::find(path.begin(), path.end(), t); p != path.end(); ++p) circle += *p + " -> ";
                    circle += t;
                    return true;
                }
                if (state[t] == kUnseen && visit(t))
                    return true;
            }
        path.pop_back();
        state[f] = kDone;
        return false;
    };
    for (const auto &entry : g.includes)
        if (state[entry.first] == kUnseen && visit(entry.first))
            break;
    return circle;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += "  " + l + "\n";
    return s;
}

const IncludeGraph &library_graph() {
    static const IncludeGraph g = read_include_graph(fs::path(RYX_SOURCE_ROOT) / "Source");
    return g;
}

// The tree read is the library: an empty or misplaced read would pass every rule.
TEST(IncludeRules, ReadsTheWholeLibrary) {
    const IncludeGraph &g = library_graph();
    EXPECT_GT(g.includes.size(), 300u) << "source root " << RYX_SOURCE_ROOT;
    for (const char *f : {"Lib/Codec/mode_decision/md_block.cpp", "Lib/Codec/dsp/sad.h",
                          "Lib/Codec/pipeline/enc_dec_process.h", "Lib/Globals/enc_handle.h"})
        EXPECT_EQ(g.includes.count(f), 1u) << f;
    EXPECT_TRUE(g.unresolved.empty()) << "quoted includes found nowhere:\n" << joined(g.unresolved);
}

TEST(IncludeRules, OnlyTheStagesAndTheApiIncludeAStage) {
    const std::vector<std::string> found = stage_includes_below_the_pipeline(library_graph());
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(IncludeRules, KernelsIncludeOnlyBaseCommonAndDsp) {
    const std::vector<std::string> found = kernel_includes_above_kernels(library_graph());
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(IncludeRules, NoIncludeCircle) {
    const std::string circle = include_circle(library_graph());
    EXPECT_TRUE(circle.empty()) << circle;
}

// A scratch tree under the test's temporary folder, removed afterwards.
class PlantedTree {
  public:
    PlantedTree() : root_(fs::temp_directory_path() / ("ryx_include_rules_" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
    }
    ~PlantedTree() { fs::remove_all(root_); }
    void write(const std::string &file, const std::string &text) const {
        const fs::path p = root_ / "Source" / file;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    IncludeGraph graph() const { return read_include_graph(root_ / "Source"); }

  private:
    fs::path root_;
};

// Each planted fault is found by its rule, named by file and include, and
// the tree without it is clean; includes resolve beside the file first.
TEST(IncludeRules, FindsPlantedViolations) {
    struct Case {
        const char *file, *text;
        const char *finding; // "" for a tree every rule accepts
        int         rule; // 0 stage, 1 kernel, 2 circle
    };
    const Case cases[] = {
        {"Lib/Codec/mode_decision/md_x.cpp", "#include \"pipeline/stage.h\"\n",
         "Lib/Codec/mode_decision/md_x.cpp includes Lib/Codec/pipeline/stage.h", 0},
        {"Lib/Codec/mode_decision/md_x.cpp", "  #  include \"../pipeline/stage.h\" // relative\n",
         "Lib/Codec/mode_decision/md_x.cpp includes Lib/Codec/pipeline/stage.h", 0},
        {"Lib/Codec/lookahead/la.cpp", "#include \"pipeline/stage.h\"\n",
         "Lib/Codec/lookahead/la.cpp includes Lib/Codec/pipeline/stage.h", 0},
        {"Lib/Codec/dsp/sad_x.h", "#include \"picture/pic.h\"\n",
         "Lib/Codec/dsp/sad_x.h includes Lib/Codec/picture/pic.h", 1},
        {"Lib/Codec/dsp/sad_x.h", "#include \"API.h\"\n", "Lib/Codec/dsp/sad_x.h includes API/API.h", 1},
        {"Lib/ASM_AVX2/dsp/sad_avx2.cpp", "#include \"mode_decision/md.h\"\n",
         "Lib/ASM_AVX2/dsp/sad_avx2.cpp includes Lib/Codec/mode_decision/md.h", 1},
        {"Lib/ASM_SSE2/x/y/sad_sse2.cpp", "#include \"encode/enc.h\"\n",
         "Lib/ASM_SSE2/x/y/sad_sse2.cpp includes Lib/Codec/encode/enc.h", 1},
        {"Lib/Codec/common/low.h", "#include \"picture/pic.h\"\n",
         "Lib/Codec/common/low.h -> Lib/Codec/picture/pic.h -> Lib/Codec/common/low.h", 2},
        // Allowed: registration sees anything, kernels see kernels and system headers,
        // a commented-out include is no include, a level may use the picture.
        {"Lib/Codec/dsp/rtcd/table.cpp", "#include \"picture/pic.h\"\n#include \"mode_decision/md.h\"\n", "", 1},
        {"Lib/Codec/dsp/sad_x.h", "#include <stdint.h>\n#include \"common/low.h\"\n#include \"base/b.h\"\n", "", 1},
        {"Lib/Codec/mode_decision/md_x.cpp", "// #include \"pipeline/stage.h\"\n", "", 0},
        {"Lib/Codec/pipeline/other_stage.cpp", "#include \"pipeline/stage.h\"\n", "", 0},
        {"Lib/ASM_AVX2/dsp/sad_avx2.cpp", "#include \"picture/pic.h\"\n#include \"dsp/sad.h\"\n", "", 1},
    };
    for (const Case &c : cases) {
        PlantedTree tree;
        tree.write("API/API.h", "");
        tree.write("Lib/Codec/pipeline/stage.h", "#include \"mode_decision/md.h\"\n");
        tree.write("Lib/Codec/mode_decision/md.h", "#include \"picture/pic.h\"\n");
        tree.write("Lib/Codec/encode/enc.h", "");
        tree.write("Lib/Codec/picture/pic.h", "#include \"common/low.h\"\n#include \"base/b.h\"\n");
        tree.write("Lib/Codec/common/low.h", "#include <stdint.h>\n");
        tree.write("Lib/Codec/base/b.h", "");
        tree.write("Lib/Codec/dsp/sad.h", "#include \"common/low.h\"\n");
        tree.write("Lib/Globals/handle.h", "#include \"pipeline/stage.h\"\n#include \"API.h\"\n");
        tree.write(c.file, c.text);
        const IncludeGraph g = tree.graph();
        ASSERT_TRUE(g.unresolved.empty()) << c.file << "\n" << joined(g.unresolved);
        ASSERT_EQ(g.includes.count("Lib/Globals/handle.h"), 1u);
        const std::vector<std::string> stage   = stage_includes_below_the_pipeline(g);
        const std::vector<std::string> kernel  = kernel_includes_above_kernels(g);
        const std::string              circle  = include_circle(g);
        const std::vector<std::string> want    = *c.finding ? std::vector<std::string>{c.finding}
                                                            : std::vector<std::string>{};
        EXPECT_EQ(stage, c.rule == 0 ? want : std::vector<std::string>{}) << c.file << ": " << c.text;
        EXPECT_EQ(kernel, c.rule == 1 ? want : std::vector<std::string>{}) << c.file << ": " << c.text;
        if (c.rule == 2 && *c.finding)
            // The search may enter the circle at either file.
            EXPECT_TRUE(circle == c.finding ||
                        circle == "Lib/Codec/picture/pic.h -> Lib/Codec/common/low.h -> Lib/Codec/picture/pic.h")
                << circle;
        else
            EXPECT_EQ(circle, "") << c.file << ": " << c.text;
    }
}

// An include that resolves nowhere is reported, so that a misspelt or moved
// header cannot drop out of the rules unseen.
TEST(IncludeRules, ReportsUnresolvedIncludes) {
    PlantedTree tree;
    tree.write("Lib/Codec/mode_decision/md_x.cpp", "#include \"pipeline/gone.h\"\n#include <vector>\n");
    const IncludeGraph g = tree.graph();
    EXPECT_EQ(g.unresolved, std::vector<std::string>{"Lib/Codec/mode_decision/md_x.cpp: pipeline/gone.h"});
}

} // namespace
} // namespace ryx
