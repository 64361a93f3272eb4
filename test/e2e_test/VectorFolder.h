/* A fresh temporary folder that the test-vector path names for one test;
 * its files and the previous path are restored afterwards. */
#ifndef RYX_E2E_VECTOR_FOLDER_H
#define RYX_E2E_VECTOR_FOLDER_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

class VectorFolder {
  public:
    VectorFolder() {
        char tmpl[] = "/tmp/ryx_e2e_XXXXXX";
        dir_        = mkdtemp(tmpl);
        const char *old = getenv("RYX_AV1_TEST_VECTOR_PATH");
        had_old_        = old != nullptr;
        if (old)
            old_ = old;
        setenv("RYX_AV1_TEST_VECTOR_PATH", dir_.c_str(), 1);
    }
    ~VectorFolder() {
        for (const std::string &f : files_)
            unlink((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
        if (had_old_)
            setenv("RYX_AV1_TEST_VECTOR_PATH", old_.c_str(), 1);
        else
            unsetenv("RYX_AV1_TEST_VECTOR_PATH");
    }
    void write(const std::string &name, const std::vector<uint8_t> &bytes) {
        write_text(name, std::string(bytes.begin(), bytes.end()));
    }
    /* Writes the file and returns its path. */
    std::string write_text(const std::string &name, const std::string &bytes) {
        FILE *f = fopen(path(name).c_str(), "wb");
        EXPECT_NE(f, nullptr) << name;
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return dir_ + "/" + name;
    }
    /* The path of a file in the folder, removed with it. */
    std::string path(const std::string &name) {
        files_.push_back(name);
        return dir_ + "/" + name;
    }
    const std::string &dir() const { return dir_; }

  private:
    std::string              dir_, old_;
    bool                     had_old_ = false;
    std::vector<std::string> files_;
};

#endif
