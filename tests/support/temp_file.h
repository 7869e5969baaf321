// A file under /tmp with given contents, removed again when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace test_support {

class temp_file {
  public:
    explicit temp_file(const std::string& contents) {
        char name[] = "/tmp/lfsqueeze-test-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~temp_file() { ::unlink(path_.c_str()); }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;

    const std::string& path() const { return path_; }
    // What the file holds now.
    std::string contents() const {
        std::ifstream f(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    int open_for_reading() const { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); }
    int open_for_writing() const { return ::open(path_.c_str(), O_WRONLY | O_CLOEXEC); }

  private:
    std::string path_;
};

}  // namespace test_support
