/* Runs the command-line encoder on small generated files in a folder of
 * its own, for the tests that check what a run leaves behind: its exit
 * status, its messages, and the bytes of every file it must not touch. */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace app_run {

inline std::string read_file(const std::string &path) {
    std::string s;
    FILE       *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char   buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

inline void write_file(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/* 4:2:0 8-bit pictures of moving gradients, packed planes. */
inline std::string pictures(uint32_t w, uint32_t h, uint32_t frames) {
    std::string all;
    for (uint32_t f = 0; f < frames; ++f)
        for (int p = 0; p < 3; ++p) {
            const uint32_t pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
            for (uint32_t y = 0; y < ph; ++y)
                for (uint32_t x = 0; x < pw; ++x)
                    all += (char)((x * 3 + y * 2 + f * 7 + (uint32_t)p * 40) % 200 + 20);
        }
    return all;
}

/* A y4m clip: the header line, then "FRAME\n" and each picture. */
inline std::string y4m(const std::string &header, uint32_t w, uint32_t h, uint32_t frames) {
    const std::string all  = pictures(w, h, frames);
    const size_t      size = all.size() / frames;
    std::string       s    = header + "\n";
    for (uint32_t f = 0; f < frames; ++f)
        s += "FRAME\n" + all.substr(f * size, size);
    return s;
}

/* The program under test: the build's, unless RYX_APP_BINARY names another
 * (to show a fault on an older build). */
inline std::string app_binary() {
    const char *other = getenv("RYX_APP_BINARY");
    return other && *other ? other : RYX_ENC_APP;
}

/* A fresh folder, removed with everything in it. */
struct Folder {
    std::string path;
    Folder() {
        char dir[] = "/tmp/ryx_apprun_XXXXXX";
        if (mkdtemp(dir))
            path = dir;
    }
    ~Folder() {
        if (!path.empty() && system(("rm -rf " + path).c_str())) {
        }
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    /* Names in the folder. */
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    list.push_back(e->d_name);
            closedir(d);
        }
        return list;
    }
};

struct RunResult {
    int         status = -1; /* exit status, or -1 when the program did not exit */
    std::string err;         /* standard error */
};

/* Runs the program with `args` (shell words; "{d}" stands for the folder)
 * in the folder, standard output to out.txt there. */
inline RunResult run_app(const Folder &d, std::string args) {
    for (size_t at; (at = args.find("{d}")) != std::string::npos;)
        args.replace(at, 3, d.path);
    const std::string cmd = "cd " + d.path + " && timeout 120 " + app_binary() + " " + args + " >" + d.path +
                            "/.stdout 2>" + d.path + "/.stderr";
    RunResult   r;
    const int   status = system(cmd.c_str());
    r.status           = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err              = read_file(d / ".stderr");
    unlink((d / ".stderr").c_str());
    unlink((d / ".stdout").c_str());
    return r;
}

/* A sanitizer's report means the run went wrong whatever its status. */
inline void expect_no_sanitizer_report(const RunResult &r) {
    EXPECT_EQ(std::string::npos, r.err.find("AddressSanitizer")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("runtime error:")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("LeakSanitizer")) << r.err;
}

} // namespace app_run
