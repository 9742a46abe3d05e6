// A fresh directory in the system's temporary directory (or /tmp) for one test, removed
// with everything in it.
#ifndef TAVRIN_TESTS_SCRATCH_DIR_H
#define TAVRIN_TESTS_SCRATCH_DIR_H

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// The constructor tries random names until it has created a directory itself and only then sets
// path_, from which the destructor deletes the tree. After 100 failed tries path_ stays empty and
// nothing is deleted.
class ScratchDir {
public:
    ScratchDir()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec || base.empty())
            base = "/tmp";
        std::random_device random;
        // sizeof counts the closing NUL too, 37 bytes here, so the index below runs from 0 to 35.
        const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string name = "tavrin-test-";
            for (int i = 0; i < 6; ++i)
                name += letters[random() % (sizeof letters - 1)];
            const fs::path dir = base / name;
            // false when it exists already: another name then.
            if (fs::create_directory(dir, ec) && !ec) {
                fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
                path_ = dir.string();
            }
        }
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would remove the directory while the other object still used it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // With path_ empty, "x" becomes "/x", a file in the root directory, so check path() first.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

#endif
