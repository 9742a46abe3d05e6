// A fresh directory under $TMPDIR (or /tmp) for one test, removed with everything in it.
#ifndef TAVRIN_TESTS_SCRATCH_DIR_H
#define TAVRIN_TESTS_SCRATCH_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchDir {
public:
    ScratchDir()
    {
        std::error_code ec;
        std::string templ = std::filesystem::temp_directory_path(ec).string();
        templ = (ec || templ.empty() ? std::string("/tmp") : templ) + "/tavrin-test-XXXXXX";
        if (mkdtemp(templ.data()))
            path_ = templ;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

#endif
