// A plain main for the fuzz targets where libFuzzer is not at hand (g++ builds): it feeds each
// input file named on the command line, or every regular file of a named folder, to the target
// once. The test build links every target this way and replays the seed corpus, so that a target
// that no longer builds, or a seed that now fails a check, shows in the ordinary test run; the
// search for new inputs stays with scripts/fuzz under clang.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// libFuzzer's own default bound for an input; larger seeds would never be tried by it either.
constexpr size_t kMaxInputBytes = 1 << 20;

// Reads a regular file whole, never through a link, bounded; false with the reason printed.
bool readInput(const std::string &path, std::vector<uint8_t> &bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "replay: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMaxInputBytes;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? size_t(n) : 0;
        }
    }
    ::close(fd);
    if (!ok)
        std::fprintf(stderr, "replay: %s is not a readable regular file of at most %zu bytes\n", path.c_str(),
                     kMaxInputBytes);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
            for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
                if (entry.is_regular_file(error) && !entry.is_symlink(error))
                    inputs.push_back(entry.path().string());
            }
        } else {
            inputs.push_back(path.string());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input files\n");
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (const auto &input : inputs) {
        if (!readInput(input, bytes))
            return 1;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replay: %zu inputs ran\n", inputs.size());
    return 0;
}
