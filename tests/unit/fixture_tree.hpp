// A temporary directory for fixture files, removed with everything in it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Makes a unique directory under the system temporary path and removes it with its contents on
// destruction, so a test can work on real files. Names passed to the members are joined to that
// root, and writing or linking first creates the parent directories. A free function below loads
// recorded text from the fixture directory instead.
class FixtureTree {
public:
    FixtureTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fixture-XXXXXX").string();
        // mkdtemp replaces the six X in place, so pattern holds the real name only after this
        // call.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
    }
    ~FixtureTree() { std::filesystem::remove_all(root_); }
    // A copy would name the same directory, and the first destructor to run would remove it under
    // the other.
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // Joining an empty name would add a trailing separator, so the root is returned as it is.
    std::string path(const std::string& relative = "") const { return relative.empty() ? root_.string() : (root_ / relative).string(); }

    void write(const std::string& relative, const std::string& contents) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << contents;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void link(const std::string& relative, const std::string& target) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::filesystem::create_symlink(target, root_ / relative);
    }
    void mkdir(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }

private:
    std::filesystem::path root_;
};

// A file of tests/fixtures/ddcutil: real outputs of ddcutil.
inline std::string ddcutil_fixture(const std::string& name) {
    // A file that cannot be opened gives an empty string here, so the caller's own checks have to
    // notice it.
    std::ifstream in(std::string(FIXTURE_DIR) + "/ddcutil/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
