/* What a run of RyxAv1EncApp leaves behind, case by case: its exit
 * status, a message naming what is wrong, the input and any earlier output
 * byte for byte as they were, and no partial or temporary file. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "AppRunCase.h"
#include "RyxAv1Enc.h"

namespace {

using app_run::Folder;

// One row drives one run of the test below: args go through app_run::run_app, then status, message
// and the folder's contents are checked. A row that expects status 0 has to write to new.ivf and
// give a summary. A failing row leaves summary null, which is why the test reads it only when the
// expected status is 0.
struct OutcomeCase {
    const char *name;
    const char *args;    /* shell words, run in the case's folder */
    int         status;  /* exit status */
    const char *message; /* on standard error */
    const char *summary; /* with status 0: on standard error too; new.ivf then holds the stream */
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }

/* The files every case starts with: inputs good and bad, and the outputs of an earlier run. */
std::map<std::string, std::string> fixture_files() {
    using app_run::y4m;
    // A 64x64 4:2:0 picture of 8 bits takes 64 * 64 * 3 / 2 = 6144 bytes, so the clip is a 41-byte
    // header line and three times 6 + 6144 bytes.
    const std::string good = y4m("YUV4MPEG2 W64 H64 F25:1 Ip A1:1 C420jpeg", 64, 64, 3);
    // The first marker stands at byte 41, right after the header line, so a search from byte 60
    // skips it and finds the second at 41 + 6 + 6144 = 6191. Counted from 0 that is picture 1, the
    // number the BrokenFrameMarker case expects in the message.
    const size_t      second = good.find("FRAME", 60);
    std::string       broken = good;
    broken.replace(second, 5, "FRAMX");
    std::string wrong_size = good;
    // Only the header changes. The pictures stay 64x64, so the next frame marker is not where a
    // 64x48 picture would end.
    wrong_size.replace(wrong_size.find("H64"), 3, "H48");
    std::string interlaced = good;
    // The leading space keeps the search on the interlacing field of the header. "It" declares top
    // field first, which the program accepts with a message.
    interlaced.replace(interlaced.find(" Ip"), 3, " It");
    std::string magic = good;
    // The signature is replaced by one of the same nine characters' length, so everything after it
    // keeps its place.
    magic.replace(0, 9, "YUV4MPEG3");
    const std::string raw = app_run::pictures(64, 64, 3);
    // These two headers are well formed but announce formats the encoder refuses: 4:4:4 chroma and
    // 12-bit samples.
    std::string       p444 = "YUV4MPEG2 W64 H64 F25:1 Ip C444\n", p12 = "YUV4MPEG2 W64 H64 F25:1 Ip C420p12\n";
    for (int f = 0; f < 2; ++f) {
        // 4:4:4 has three planes of full size, hence 64 * 64 * 3 bytes.
        p444 += "FRAME\n" + std::string(64 * 64 * 3, '\x40');
        // The count is the same for another reason: 4:2:0 has 64 * 64 * 3 / 2 samples, each of two
        // bytes. Two bytes of 0x02 make the sample 0x0202 = 514, within the 12-bit range.
        p12 += "FRAME\n" + std::string(64 * 64 * 3, '\x02');
    }
    // The test writes each entry before the run and compares it afterwards, so inputs and earlier
    // outputs are guarded alike. Cutting 1000 bytes from a clip leaves 5144 of the 6144 bytes of
    // its last picture, the numbers the CutInsideAPicture case looks for. A new entry here needs
    // no change in the test, which builds its list of expected names from this map.
    return {
        {"in.y4m", good},
        {"in.yuv", raw},
        {"broken.y4m", broken},
        {"wh.y4m", wrong_size},
        {"it.y4m", interlaced},
        {"cut.y4m", good.substr(0, good.size() - 1000)},
        {"cut.yuv", raw.substr(0, raw.size() - 1000)},
        {"empty.y4m", ""},
        {"text.txt", "not a clip at all\n"},
        {"magic.y4m", magic},
        {"c444.y4m", p444},
        {"p12.y4m", p12},
        {"out.ivf", "an earlier stream, which a failed run must leave as it is"},
        {"rec.yuv", "an earlier reconstruction"},
        {"stats.log", "an earlier first pass's statistics"},
    };
}

// The fixture holds no state. Each case makes its own folder in the test body, so cases cannot see
// each other's files.
class AppRunOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// Fills a fresh folder, runs the program once in it, then checks three things: what the program
// said, that the files it started with still hold the same bytes, and that the folder lists
// exactly the expected names.
TEST_P(AppRunOutcomeTest, LeavesTheFilesItMustNotTouch) {
    const OutcomeCase &c = GetParam();
    Folder             d;
    ASSERT_FALSE(d.path.empty());
    const std::map<std::string, std::string> files = fixture_files();
    for (const auto &f : files)
        ASSERT_NO_FATAL_FAILURE(app_run::write_file(d / f.first, f.second));
    // A hard link is a second name for the same file, so comparing path strings cannot show that
    // link.y4m is the input. It is missing from the map and is therefore added to the expected
    // names by hand below.
    ASSERT_EQ(0, link((d / "in.y4m").c_str(), (d / "link.y4m").c_str()));
    // The folder serves two cases: as an input that is not a file, and as a step in the path
    // sub/../in.y4m, which leads back to the input.
    ASSERT_EQ(0, mkdir((d / "sub").c_str(), 0755));
    // run_app removes its own .stdout and .stderr before it returns, so they do not appear in the
    // listing taken below.
    const app_run::RunResult r = app_run::run_app(d, c.args);
    app_run::expect_no_sanitizer_report(r);
    EXPECT_EQ(c.status, r.status) << c.args << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << "expected: " << c.message << "\n" << r.err;
    // The comparison is wrapped in EXPECT_TRUE so that a failure prints the file's name and not
    // thousands of binary bytes.
    for (const auto &f : files)
        EXPECT_TRUE(app_run::read_file(d / f.first) == f.second) << f.first << " changed";
    std::vector<std::string> expected = {"link.y4m", "sub"};
    for (const auto &f : files)
        expected.push_back(f.first);
    // For a failing case new.ivf is not expected, so a refused run that was given new.ivf or
    // new.log as an output must not have created it.
    if (c.status == 0) {
        expected.push_back("new.ivf");
        EXPECT_NE(std::string::npos, r.err.find(c.summary)) << r.err;
        const std::string stream = app_run::read_file(d / "new.ivf");
        // "DKIF" is the signature an IVF file begins with. If the stream is missing, read_file
        // returns an empty string and the comparison fails without reading out of range.
        EXPECT_EQ("DKIF", stream.substr(0, 4));
    }
    std::vector<std::string> names = d.names();
    // A directory lists its names in no particular order, so both lists are sorted before they are
    // compared as a whole. An extra name fails the test just as a missing one does.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, names) << "no partial output, no temporary file";
}

// The arguments are pasted into a shell command, so a row can redirect standard input with
// "<cut.y4m", while run_app adds the redirections of the two outputs. Relative names resolve in
// the case's folder. Messages are matched as substrings, so a row may quote just the part that
// matters.
const OutcomeCase kOutcomeCases[] = {
    /* An output naming the input or another output. */
    {"StreamNamesTheInput", "-i in.y4m -b in.y4m", 1, "the stream file in.y4m is the input file in.y4m", nullptr},
    {"StreamNamesTheInputThroughALink", "-i in.y4m -b link.y4m", 1, "the stream file link.y4m is the input file",
     nullptr},
    {"StreamNamesTheInputByAnotherPath", "-i in.y4m -b sub/../in.y4m", 1, "is the input file in.y4m", nullptr},
    {"ReconNamesTheStream", "-i in.y4m -b out.ivf -o out.ivf", 1,
     "the reconstruction file out.ivf is the stream file out.ivf", nullptr},
    {"ReconNamesTheRawInput", "-i in.yuv -w 64 -h 64 -b new.ivf -o in.yuv", 1,
     "the reconstruction file in.yuv is the input file in.yuv", nullptr},
    {"NewStreamAndReconOfOneName", "-i in.y4m -b new.ivf -o {d}/new.ivf", 1, "is the stream file new.ivf", nullptr},
    {"ErrorLogNamesTheInput", "-i in.y4m -b new.ivf --errlog in.y4m", 1,
     "the error log file in.y4m is the input file in.y4m", nullptr},
    {"TwoChannelsOneStream", "--nch 2 -i in.y4m in.y4m -b new.ivf new.ivf", 1,
     "the stream file new.ivf of channel 2 is the stream file new.ivf of channel 1", nullptr},
    /* Refused runs keep the earlier outputs. */
    {"RefusedValue", "-i in.y4m -b out.ivf -o rec.yuv --crf -5", 1, "Invalid parameter 'crf' with value '-5'",
     nullptr},
    {"RefusedChromaFormat", "-i c444.y4m -b out.ivf -o rec.yuv", 1, "444 chroma format not supported", nullptr},
    {"SuperresWithResize", "-i in.y4m -b out.ivf --superres-mode 1 --resize-mode 1", 1,
     "--superres-mode and --resize-mode cannot be used together", nullptr},
    /* A refused multi-pass run keeps the earlier statistics and makes no new file. */
    {"TwoPassesWithResize", "-i in.y4m -b out.ivf --passes 2 --rc 1 --tbr 100 --resize-mode 1 --resize-denom 12 "
     "--stats stats.log", 1, "resize is not supported for 2-pass", nullptr},
    {"RefusedFirstPass", "-i in.y4m -b out.ivf --pass 1 --stats stats.log --crf 64", 1, "CRF must be [0 - 63]",
     nullptr},
    {"RefusedFirstPassToANewFile", "-i in.y4m -b out.ivf --pass 1 --stats new.log --crf 64", 1,
     "CRF must be [0 - 63]", nullptr},
    /* Configurations the library refuses (its readers outlived their records here). */
    {"LibraryRefusesTheCrf", "-i in.y4m -b out.ivf -o rec.yuv --crf 64", 1, "CRF must be [0 - 63]", nullptr},
    {"TilesBeyondTheLimits", "-i in.y4m -b out.ivf --tile-columns 5", 1, "MaxTiles is 128", nullptr},
    {"CbrWithRandomAccess", "-i in.y4m -b out.ivf --rc 2 --pred-struct 2", 1,
     "CBR Rate control is currently not supported for RANDOM_ACCESS", nullptr},
    {"MinQpAboveMaxQp", "-i in.y4m -b out.ivf --rc 1 --min-qp 50 --max-qp 40", 1,
     "MinQpAllowed must be smaller than or equal to MaxQpAllowed", nullptr},
    {"TwelveBitY4m", "-i p12.y4m -b out.ivf", 1, "Encoder Bit Depth shall be only 8 or 10", nullptr},
    {"EmptyStandardInput", "-i - -b out.ivf </dev/null", 1, "the input - is empty", nullptr},
    {"EmptyRawStandardInput", "-i - -w 64 -h 64 -b out.ivf </dev/null", 1,
     "the input holds no complete picture to code", nullptr},
    /* Write errors. */
    {"StreamOnAFullDevice", "-i in.y4m -b /dev/full", 1,
     "writing the stream file /dev/full failed: No space left on device", nullptr},
    {"ReconOnAFullDevice", "-i in.y4m -b out.ivf -o /dev/full", 1,
     "writing the reconstruction file /dev/full failed: No space left on device", nullptr},
    {"StatFileOnAFullDevice", "-i in.y4m -b out.ivf --enable-stat-report 1 --stat-file /dev/full", 1,
     "writing the statistics file /dev/full failed: No space left on device", nullptr},
    /* Without the report the encoder measures nothing a statistics file could hold. */
    {"StatFileWithoutTheReport", "-i in.y4m -b out.ivf --stat-file out.ivf.txt", 1,
     "--stat-file needs --enable-stat-report 1", nullptr},
    {"StreamWhereNoFileCanBeMade", "-i in.y4m -b /proc/version", 1, "the stream file /proc/version", nullptr},
    /* Damaged input. */
    {"BrokenFrameMarker", "-i broken.y4m -b out.ivf", 1,
     "picture 1 of the input does not begin with a y4m frame marker", nullptr},
    {"HeaderSizeIsNotThePictures", "-i wh.y4m -b out.ivf", 1, "its header's size (64x48) is not the size", nullptr},
    {"InterlacedInput", "-i it.y4m -b new.ivf", 0, "the input is interlaced (top field first)", "Encoded 3 frames"},
    {"CutInsideAPicture", "-i cut.y4m -b new.ivf", 0,
     "the input ends inside picture 2 (5144 of 6144 bytes): that picture is not coded", "Encoded 2 frames"},
    {"CutInsideAPictureFromAPipe", "-i - -b new.ivf <cut.y4m", 0, "the input ends inside picture 2",
     "Encoded 2 frames"},
    {"RawWithAPartialLastPicture", "-i cut.yuv -w 64 -h 64 -b new.ivf", 0, "the input ends inside picture 2",
     "Encoded 2 frames"},
    {"RawWithAPartialLastPictureUnmapped", "-i cut.yuv -w 64 -h 64 --allow-mmap-file 0 -b new.ivf", 0,
     "the input ends inside picture 2", "Encoded 2 frames"},
    /* Inputs that are not what they should be, each with its reason. */
    {"NotAY4mFile", "-i text.txt -b out.ivf", 1, "the input text.txt is not a y4m file", nullptr},
    {"EmptyFile", "-i empty.y4m -b out.ivf", 1, "the input empty.y4m is empty", nullptr},
    {"EmptyRawFile", "-i empty.y4m -w 64 -h 64 -b out.ivf", 1, "the input empty.y4m is empty", nullptr},
    {"BadY4mSignature", "-i magic.y4m -b out.ivf", 1, "bad y4m signature `YUV4MPEG3`", nullptr},
    {"DirectoryAsInput", "-i sub -b out.ivf", 1, "the input sub is a directory", nullptr},
    {"RawWithoutASize", "-i in.yuv -b out.ivf", 1, "raw input needs its picture size, -w and -h", nullptr},
    {"AbsurdWidth", "-i in.yuv -w 1000000 -h 64 -b out.ivf", 1, "the picture size 1000000x64 is outside", nullptr},
    {"ShorterThanOnePicture", "-i text.txt -w 64 -h 64 -b out.ivf", 1,
     "holds no complete picture of 64x64, 8-bit (6144 bytes each)", nullptr},
    {"MissingFile", "-i none.y4m -b out.ivf", 1, "the input file none.y4m cannot be opened: No such file or directory",
     nullptr},
    {"ErrorLogInAMissingFolder", "-i in.y4m -b out.ivf --errlog nowhere/log.txt", 1,
     "the folder nowhere cannot hold it: No such file or directory", nullptr},
    {"NoArguments", "", 1, "Usage: RyxAv1EncApp <options> <-b dst_filename> -i src_filename", nullptr},
};

// The name becomes the suffix of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RyxAv1EncApp, AppRunOutcomeTest, ::testing::ValuesIn(kOutcomeCases),
                         [](const ::testing::TestParamInfo<OutcomeCase> &i) { return std::string(i.param.name); });

} // namespace

namespace {

using app_run::Folder;

// The number of measured pictures also decides which lines of the summary must appear and whether
// the reconstruction has its full size, so a row has to agree with its options about how many of
// the four pictures keep the source's size.
struct ResizeCase {
    const char *name;
    const char *options;
    uint32_t    measured; /* pictures at the source's size: their PSNR is in the summary */
};

void PrintTo(const ResizeCase &c, std::ostream *os) { *os << c.name; }

class AppResizeTest : public ::testing::TestWithParam<ResizeCase> {};

/* The reconstruction file holds what a decoder outputs, picture by picture
 * at its coded size; the summary measures only pictures at the source's size. */
TEST_P(AppResizeTest, ReconstructionIsWhatTheDecoderOutputs) {
    // The encoder writes a stream and a reconstruction, aomdec decodes the stream on its own, and
    // the two picture files must agree byte for byte even where the picture size changes within
    // the stream.
    const ResizeCase &c = GetParam();
    Folder            d;
    ASSERT_FALSE(d.path.empty());
    const uint32_t frames = 4;
    ASSERT_NO_FATAL_FAILURE(
        app_run::write_file(d / "in.y4m", app_run::y4m("YUV4MPEG2 W64 H64 F25:1 Ip C420jpeg", 64, 64, frames)));
    // The case's options come last on the command line. The bare file names work because run_app
    // changes into the folder first.
    const app_run::RunResult r = app_run::run_app(d, std::string("-i in.y4m -b out.ivf -o rec.yuv --no-progress ") +
                                                         c.options);
    app_run::expect_no_sanitizer_report(r);
    ASSERT_EQ(0, r.status) << r.err;
    // This command runs in the test's own working directory, so it needs full paths, unlike the
    // arguments given to run_app.
    const std::string cmd = "aomdec --rawvideo -o " + (d / "dec.yuv") + " " + (d / "out.ivf") + " 2>/dev/null";
    ASSERT_EQ(0, system(cmd.c_str())) << cmd;
    const std::string rec = app_run::read_file(d / "rec.yuv"), dec = app_run::read_file(d / "dec.yuv");
    // Without this check two empty files would count as equal.
    EXPECT_FALSE(rec.empty());
    EXPECT_TRUE(rec == dec) << "reconstruction " << rec.size() << " bytes, decoded " << dec.size() << " bytes";
    const bool all_measured = c.measured == frames;
    // Four full-size pictures take 4 * 6144 = 24576 bytes. The check works in both directions: the
    // file has that size when all four are measured, and must differ from it when some were coded
    // smaller.
    EXPECT_EQ(all_measured, rec.size() == (size_t)frames * 64 * 64 * 3 / 2) << rec.size();
    // With no picture at the source's size there is no average to report, so the line must then be
    // absent altogether.
    if (c.measured)
        EXPECT_NE(std::string::npos, r.err.find("Average PSNR of " + std::to_string(c.measured) + " frames")) << r.err;
    else
        EXPECT_EQ(std::string::npos, r.err.find("Average PSNR")) << r.err;
    // For FixedScaleKeyFrameFull one of four pictures is measured, so the summary must name the
    // other 4 - 1 = 3.
    if (!all_measured)
        EXPECT_NE(std::string::npos, r.err.find("PSNR not measured for " + std::to_string(frames - c.measured) +
                                                " frames coded at another size"))
            << r.err;
}

// The last number counts the full-size pictures among the four. With scaling from picture 2 on,
// pictures 0 and 1 keep their size, which gives 2.
const ResizeCase kResizeCases[] = {
    {"FixedScale", "--resize-mode 1 --resize-denom 16 --resize-kf-denom 12", 0},
    /* Key frame at its full size, the others scaled. */
    {"FixedScaleKeyFrameFull", "--resize-mode 1 --resize-denom 12 --resize-kf-denom 8", 1},
    /* Scaling events from picture 2 on: the lists the options allocated are
     * the program's to free (a leak shows under the sanitizer). */
    {"ScalingEvents", "--resize-mode 4 --frame-resz-events 2 --frame-resz-kf-denoms 16 --frame-resz-denoms 16", 2},
    /* Super-resolution codes narrower pictures but outputs them at the full size. */
    {"SuperResolution", "--superres-mode 1 --superres-denom 16 --superres-kf-denom 16", 4},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1EncApp, AppResizeTest, ::testing::ValuesIn(kResizeCases),
                         [](const ::testing::TestParamInfo<ResizeCase> &i) { return std::string(i.param.name); });

} // namespace

namespace {

using app_run::Folder;

/* The example command lines of the help, as printed (optional parts in
 * angle brackets included), encode a clip at the default preset. */
TEST(AppHelpExamples, RunAsPrinted) {
    // The examples are taken from the program's own help text, so a changed example is tested
    // without touching this code. They share one folder, and files left by one run are still there
    // for the next.
    Folder d;
    ASSERT_FALSE(d.path.empty());
    ASSERT_NO_FATAL_FAILURE(
        app_run::write_file(d / "in.y4m", app_run::y4m("YUV4MPEG2 W64 H64 F25:1 Ip C420jpeg", 64, 64, 3)));
    // popen captures standard output only, so the help has to be printed there for the test to
    // find it.
    FILE *p = popen((app_run::app_binary() + " --help").c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string help;
    char        buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
        help.append(buf, n);
    pclose(p);
    // The examples reach from their heading to the first empty line after it.
    const size_t from = help.find("Examples:\n"), to = help.find("\n\n", from);
    ASSERT_NE(std::string::npos, from);
    int examples = 0;
    for (size_t at = from, end; at < to; at = end + 1) {
        end = help.find('\n', at);
        std::string line = help.substr(at, end - at);
        // compare returns nonzero when the line does not begin with four spaces. This skips the
        // heading itself, the first line the loop sees, and any line that is not indented like a
        // command.
        if (line.compare(0, 4, "    "))
            continue;
        // The program's name starts at column 4, so the first space from there on ends it. In "
        // RyxAv1EncApp -i x" that space is at 16 and the arguments start at 17.
        std::string args = line.substr(line.find(' ', 4) + 1); /* after the program's name */
        // The shell would take the angle brackets for redirections. Erasing just the brackets
        // keeps the optional words between them in the command.
        for (const char *bracket : {"<", ">"})
            for (size_t b; (b = args.find(bracket)) != std::string::npos;)
                args.erase(b, 1);
        // Neither replacement contains the placeholder it stands in for, so each loop ends once
        // the last occurrence is gone.
        for (const auto &name : {std::make_pair("dst_filename", "new.ivf"), std::make_pair("src_filename", "in.y4m")})
            for (size_t b; (b = args.find(name.first)) != std::string::npos;)
                args.replace(b, strlen(name.first), name.second);
        const app_run::RunResult r = app_run::run_app(d, args + " --no-progress");
        app_run::expect_no_sanitizer_report(r);
        EXPECT_EQ(0, r.status) << line << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find("Encoded 3 frames")) << line << "\n" << r.err;
        ++examples;
    }
    // The count guards the parsing above: if the layout of the help changed and no line were
    // recognised, the loop would run nothing and the test would otherwise pass.
    EXPECT_EQ(3, examples) << help.substr(from, to - from);
}

/* A build that fails shows why instead of ending in silence. */
TEST(EncodeClipScript, ShowsTheLastLinesOfAFailedBuild) {
    Folder d;
    ASSERT_FALSE(d.path.empty());
    // A plain file where the build folder should be makes the configure step fail early, so no
    // real build is started.
    ASSERT_NO_FATAL_FAILURE(app_run::write_file(d / "not-a-folder", "x"));
    const std::string script = std::string(RYX_SOURCE_ROOT) + "/scripts/encode_clip.sh";
    // The assignment before the script's path sets BUILD_DIR for this one command. Both output
    // streams go to one file, because the checks do not care which of them carries the message.
    const std::string cmd = "BUILD_DIR=" + (d / "not-a-folder") + " " + script + " >" + (d / "out.txt") + " 2>&1";
    const int         status = system(cmd.c_str());
    const std::string out    = app_run::read_file(d / "out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_NE(0, WEXITSTATUS(status)) << out;
    EXPECT_NE(std::string::npos, out.find("the build failed; its last lines:")) << out;
    // The script's own heading is not enough: the text of the CMake failure has to follow it
    // through to the user.
    EXPECT_NE(std::string::npos, out.find("CMake Error")) << out;
}

} // namespace

namespace {

/* The level of the kernels an encoder with these options installs, in this process. */
std::string installed_level(const char *asm_level) {
    // Walks an encoder through its whole life without coding a picture, since the kernels are
    // installed by then. A failure is returned as a text that is no level name, so the caller's
    // comparisons report it.
    UdComponentHandle       *handle = nullptr;
    UdRyxAv1EncConfiguration cfg;
    if (ryx_av1_enc_init_handle(&handle, &cfg) != UD_ErrorNone)
        return "no handle";
    // The size is set after ryx_av1_enc_init_handle, which is given the configuration to work on
    // first.
    cfg.source_width  = 64;
    cfg.source_height = 64;
    std::string level = "not initialised";
    // The calls run in this order and stop at the first that fails, which leaves the level at "not
    // initialised".
    if (ryx_av1_enc_parse_parameter(&cfg, "asm", asm_level) == UD_ErrorNone &&
        ryx_av1_enc_set_parameter(handle, &cfg) == UD_ErrorNone && ryx_av1_enc_init(handle) == UD_ErrorNone) {
        // The query takes no handle: the level belongs to the process and not to one encoder. It
        // is copied into a string before the encoder is torn down, and a null pointer is replaced
        // because std::string cannot be built from one.
        const char *l = ryx_av1_kernel_level();
        level         = l ? l : "null";
    }
    // The teardown also runs when a step above failed, since the handle exists from
    // ryx_av1_enc_init_handle on.
    ryx_av1_enc_deinit(handle);
    ryx_av1_enc_deinit_handle(handle);
    return level;
}

/* The program names the level of the kernels it really runs: the library's
 * installed pointers, not the processor's or --asm's ceiling. */
TEST(AppKernelLevel, TheProgramNamesTheKernelsInUse) {
    // Holds back what the library prints to standard error during the two set-ups. The capture
    // must be closed by GetCapturedStderr before another can begin.
    testing::internal::CaptureStderr();
    // The two encoders are set up one after the other, so the second call also shows that "max"
    // takes effect after "c" was installed in the same process.
    const std::string scalar = installed_level("c"), best = installed_level("max");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ("c", scalar) << "--asm c installs the scalar kernels only";
    const std::vector<std::string> levels = {"c", "sse2", "ssse3", "sse4_1", "avx2", "avx512"};
    // The best level depends on the processor the test runs on, so any of the six is accepted. The
    // failure texts of installed_level are not among them.
    EXPECT_NE(levels.end(), std::find(levels.begin(), levels.end(), best)) << best;
    // The first run gives no --asm option and must report the same level as "max" in this process;
    // the second asks for the scalar kernels.
    for (const auto &c : {std::make_pair("", best), std::make_pair("--asm c", std::string("c"))}) {
        app_run::Folder d;
        ASSERT_FALSE(d.path.empty());
        ASSERT_NO_FATAL_FAILURE(
            app_run::write_file(d / "in.y4m", app_run::y4m("YUV4MPEG2 W64 H64 F25:1 Ip C420jpeg", 64, 64, 2)));
        const app_run::RunResult r = app_run::run_app(d, std::string("-i in.y4m -b new.ivf --no-progress ") + c.first);
        ASSERT_EQ(0, r.status) << r.err;
        // The newline belongs to the expected text, so the level must be the last thing on its
        // line. The scalar level carries the extra word, also in the first run if the processor
        // offers nothing better.
        EXPECT_NE(std::string::npos, r.err.find("Kernels in use: up to " + c.second + (c.second == "c" ? " (scalar)\n" : "\n")))
            << c.first << "\n" << r.err;
    }
}

} // namespace

namespace {

/* A run ended by a signal while it writes leaves the earlier outputs and no temporary file. */
TEST(AppInterruptedRun, LeavesNoTemporaryFile) {
    app_run::Folder d;
    ASSERT_FALSE(d.path.empty());
    ASSERT_NO_FATAL_FAILURE(
        app_run::write_file(d / "in.y4m", app_run::y4m("YUV4MPEG2 W64 H64 F25:1 Ip C420jpeg", 64, 64, 5)));
    ASSERT_NO_FATAL_FAILURE(app_run::write_file(d / "out.ivf", "an earlier stream"));
    // The strings are built before the fork, so the child needs only their pointers for execl.
    const std::string app = app_run::app_binary(), in = d / "in.y4m", out = d / "out.ivf", rec = d / "rec.yuv";
    const pid_t       pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        /* One picture a second: the run writes for several seconds. */
        freopen("/dev/null", "w", stderr);
        // Starting the program directly, without a shell or timeout in between, makes pid the
        // program's own process, so the signal below reaches it. The cast gives the variadic call
        // a terminator of pointer type.
        execl(app.c_str(), app.c_str(), "-i", in.c_str(), "-b", out.c_str(), "-o", rec.c_str(), "--inj", "1",
              "--inj-frm-rt", "1", "--no-progress", (char *)nullptr);
        // Reached only if execl fails. _exit skips destructors and exit handlers, so the child
        // does not delete the folder the parent is still using.
        _exit(127);
    }
    const auto partial = [&d] {
        for (const std::string &n : d.names())
            if (n.find(".partial-") != std::string::npos)
                return true;
        return false;
    };
    bool writing = false;
    // Polls every 50 ms for at most 200 * 50 ms = 10 s and stops as soon as a temporary file shows
    // up, so the signal arrives while outputs are being written.
    for (int i = 0; i < 200 && !(writing = partial()); ++i)
        usleep(50000);
    // The child has not been waited for yet, so its process number cannot have passed to another
    // process even if it has already ended.
    kill(pid, SIGTERM);
    int status = 0;
    // Waiting comes before the checks of the folder: once the process is gone, nothing can still
    // be created or removed by it.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(writing) << "the outputs are written to temporary files";
    // The process must really end by SIGTERM. A program that caught the signal, cleaned up and
    // returned an exit status would fail here, because its caller could no longer tell that it was
    // interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(partial());
    EXPECT_EQ("an earlier stream", app_run::read_file(out));
    EXPECT_NE(0, access(rec.c_str(), F_OK)) << "no reconstruction from the interrupted run";
}

} // namespace

namespace {

using app_run::Folder;

/* Sum of squared differences of one plane of two packed 4:2:0 8-bit pictures. */
uint64_t plane_sse(const std::string &a, const std::string &b, size_t offset, size_t samples) {
    // The caller makes sure both strings reach to offset + samples. The casts to uint8_t matter
    // where char is signed: a sample of 200 would otherwise read as -56. A squared difference is
    // at most 255 * 255 = 65025, which fits an int.
    uint64_t sse = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int d = (int)(uint8_t)a[offset + i] - (int)(uint8_t)b[offset + i];
        sse += (uint64_t)(d * d);
    }
    return sse;
}

/* The statistics file holds one line per coded picture: its number, type,
 * quantizer, size, and the PSNR and SSIM of its three planes. The PSNR is
 * what the test measures between the source and the reconstruction file,
 * the sizes add up to the stream's frames, every picture appears once, and
 * the file is complete after a successful run. */
TEST(AppStatFile, HoldsEachPicturesPsnrAndSsim) {
    // Runs the same checks with the default prediction structure and with --pred-struct 1.
    for (const char *extra : {"", " --pred-struct 1"}) {
        Folder d;
        ASSERT_FALSE(d.path.empty());
        const uint32_t w = 96, h = 64, frames = 6;
        ASSERT_NO_FATAL_FAILURE(
            app_run::write_file(d / "in.y4m", app_run::y4m("YUV4MPEG2 W96 H64 F25:1 Ip C420jpeg", w, h, frames)));
        const app_run::RunResult r = app_run::run_app(
            d, std::string("-i in.y4m -b out.ivf -o rec.yuv --preset 12 --crf 50 --enable-stat-report 1 "
                           "--stat-file stats.txt --no-progress") +
                   extra);
        app_run::expect_no_sanitizer_report(r);
        ASSERT_EQ(0, r.status) << r.err;
        // The same generator with the same sizes made the clip, so this is the source without its
        // y4m header and markers, laid out like the reconstruction file.
        const std::string source = app_run::pictures(w, h, frames), rec = app_run::read_file(d / "rec.yuv");
        // Equal sizes are a precondition for plane_sse, which indexes both strings without
        // checking.
        ASSERT_EQ(source.size(), rec.size());
        const std::string stream = app_run::read_file(d / "out.ivf");
        uint64_t          frame_bytes = 0;
        // An IVF file has a 32-byte header, then for each frame a 12-byte header that starts with
        // the payload size, least significant byte first. The 12 bytes are not part of that size,
        // so they are added only to move on.
        for (size_t at = 32; at + 12 <= stream.size();) {
            const uint32_t n = (uint32_t)(uint8_t)stream[at] | (uint32_t)(uint8_t)stream[at + 1] << 8 |
                               (uint32_t)(uint8_t)stream[at + 2] << 16 | (uint32_t)(uint8_t)stream[at + 3] << 24;
            frame_bytes += n;
            at += 12 + n;
        }
        FILE *f = fopen((d / "stats.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[512];
        // The first line is a heading marked with '#'. It is consumed here so that the loop below
        // sees nothing but pictures.
        ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
        EXPECT_EQ('#', line[0]) << line;
        std::vector<int> seen(frames, 0);
        uint64_t         bytes = 0;
        // For 96x64 the luma plane has 6144 samples, each chroma plane 1536, and a picture 9216
        // bytes.
        const size_t     pic = (size_t)w * h * 3 / 2, luma = (size_t)w * h, chroma = luma / 4;
        while (fgets(line, sizeof(line), f)) {
            long long n = -1;
            char      type[16] = {};
            unsigned  qp = 0, size = 0;
            double    psnr[3], ssim[3];
            // All ten fields must convert. The width in %15s leaves room for the terminating zero
            // in type.
            ASSERT_EQ(10, sscanf(line, "%lld %15s %u %u %lf %lf %lf %lf %lf %lf", &n, type, &qp, &size, &psnr[0],
                                 &psnr[1], &psnr[2], &ssim[0], &ssim[1], &ssim[2]))
                << line;
            // This has to be an assertion that ends the test, because n is used as an index right
            // after it.
            ASSERT_TRUE(n >= 0 && n < (long long)frames) << line;
            ++seen[n];
            bytes += size;
            // The clip has one key frame, its first picture, so the type must be "key" there and
            // something else on the other lines.
            EXPECT_EQ(n == 0, std::string(type) == "key") << line;
            EXPECT_TRUE(qp > 0 && qp < 256) << line;
            // Lines are matched by their picture number, not their position in the file. Picture 2
            // has its planes at 18432, 24576 and 26112.
            const size_t offsets[3] = {n * pic, n * pic + luma, n * pic + luma + chroma};
            for (int p = 0; p < 3; ++p) {
                const uint64_t sse = plane_sse(source, rec, offsets[p], p ? chroma : luma);
                // Identical planes count as 100 dB, since the formula would divide by zero. A
                // chroma plane with a summed error of 1536 has a mean of 1 and gives 10 *
                // log10(65025), about 48.13 dB.
                const double   expect =
                    sse ? 10 * std::log10(255.0 * 255.0 * (double)(p ? chroma : luma) / (double)sse) : 100.0;
                EXPECT_NEAR(expect, psnr[p], 1e-4) << "picture " << n << " plane " << p;
                EXPECT_GT(ssim[p], 0.5) << "picture " << n << " plane " << p;
                EXPECT_LE(ssim[p], 1.0) << "picture " << n << " plane " << p;
            }
        }
        fclose(f);
        // Every entry must be exactly 1, which catches a picture that is missing as well as one
        // written twice.
        for (uint32_t i = 0; i < frames; ++i) EXPECT_EQ(1, seen[i]) << "picture " << i << extra;
        // One IVF frame can carry several coded pictures, so the sizes are compared as totals and
        // not line by line.
        EXPECT_EQ(frame_bytes, bytes);
    }
}

} // namespace
