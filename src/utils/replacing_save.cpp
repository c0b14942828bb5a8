#include "utils/replacing_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kovra {
namespace {

// Where a save goes: a new file put over `final_path`, or the path itself
// when it names something that cannot be replaced by a rename.
struct SavePlan {
    bool replace = false;
    std::string final_path;
    bool existing = false;  // a regular file is replaced: keep its bits, never write it in place
    mode_t mode = 0;
};

// The path that links, followed one by one from `path`, end at; `path`
// itself when it is no link. A relative link text counts from the link's own
// directory. Only the last component is followed: the system resolves the
// directories on the way when the path is used.
Expected<std::string, int> final_link_target(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {  // the system's own limit
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
        std::string text(static_cast<std::size_t>(lst.st_size > 0 ? lst.st_size : 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlink(path.c_str(), text.data(), text.size())) == static_cast<ssize_t>(text.size()))
            text.resize(text.size() * 2);  // the link grew meanwhile
        if (n < 0 && errno == EINVAL) return path;  // no longer a link
        if (n <= 0) return Unexpected{n < 0 ? errno : ENOENT};
        text.resize(static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (text.front() == '/' || slash == std::string::npos)
            path = std::move(text);
        else
            path = path.substr(0, slash + 1) + text;
    }
    return Unexpected{ELOOP};
}

Expected<SavePlan, int> plan_save(const std::string& path) {
    SavePlan plan;
    if (path.empty() || path.back() == '/') return plan;  // let open() report it
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return plan;
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            // Replace the file the link points to, keeping the link.
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr) return Unexpected{errno};
            plan.final_path = real;
            std::free(real);
        } else {
            plan.final_path = path;
        }
        plan.replace = true;
        plan.existing = true;
        plan.mode = st.st_mode & 07777;
        return plan;
    }
    if (errno != ENOENT) return plan;
    // Absent, or a link to an absent file: the new file is made beside the
    // file the link names, so a failed write leaves nothing there.
    auto final_path = final_link_target(path);
    if (!final_path) return Unexpected{final_path.error()};
    if (final_path->back() == '/') return plan;  // let open() report it
    plan.replace = true;
    plan.final_path = std::move(*final_path);
    return plan;
}

// The directory a new file beside `final_path` goes into, absolute when the
// system can tell.
std::string directory_of(const std::string& final_path) {
    const std::size_t slash = final_path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : final_path.substr(0, slash == 0 ? 1 : slash);
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        dir = real;
        std::free(real);
    }
    return dir;
}

std::string temp_name_for(const std::string& final_path) {
    static std::atomic<std::uint64_t> counter{0};
    const std::size_t slash = final_path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    if (base.size() > 200) base.resize(200);  // stay under NAME_MAX
    std::uint64_t salt = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    salt ^= static_cast<std::uint64_t>(::getpid()) << 32;
    salt += counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(salt));
    return dir + "." + base + "." + hex + ".tmp";
}

int open_in_place(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

Expected<ReplacingSave, ReplacingSave::Failure> ReplacingSave::open(const std::string& path) {
    ReplacingSave save;
    const auto plan = plan_save(path);
    if (!plan) return Unexpected{Failure{plan.error(), {}}};
    if (plan->replace) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            save.temp_path_ = temp_name_for(plan->final_path);
            save.fd_ = ::open(save.temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (save.fd_ >= 0 || (errno != EEXIST && errno != EINTR)) break;
        }
        if (save.fd_ >= 0) {
            save.final_path_ = plan->final_path;
            save.swap_ = plan->existing;
            if (plan->existing) (void)::fchmod(save.fd_, plan->mode);  // best effort
            return save;
        }
        const int code = errno;
        save.temp_path_.clear();
        // An existing file is never rewritten in place: a write failing
        // part-way would lose it.
        if (plan->existing) return Unexpected{Failure{code, directory_of(plan->final_path)}};
        return Unexpected{Failure{code, {}}};
    }
    save.fd_ = open_in_place(path);
    if (save.fd_ < 0) return Unexpected{Failure{errno, {}}};
    return save;
}

ReplacingSave::ReplacingSave(ReplacingSave&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_path_(std::exchange(other.temp_path_, std::string())),
      final_path_(std::move(other.final_path_)),
      swap_(other.swap_) {}

ReplacingSave::~ReplacingSave() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

int ReplacingSave::release_fd() noexcept { return std::exchange(fd_, -1); }

Expected<void, ReplacingSave::Failure> ReplacingSave::commit() {
    if (temp_path_.empty()) return {};
    // The old file stays where it was when the new one may not take its
    // place; the directory is named since the new file was made there.
    const auto failed = [this](int code) {
        return Unexpected{Failure{code, swap_ ? directory_of(final_path_) : std::string()}};
    };
    if (swap_) {
        // Swap the new file in and drop the old one, rather than renaming
        // over it: ext4 starts writing back the whole new file when a rename
        // replaces a target, which makes large saves several times slower.
        if (::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, final_path_.c_str(), RENAME_EXCHANGE) == 0) {
            (void)::unlink(temp_path_.c_str());  // the old contents; failing here loses nothing
            temp_path_.clear();
            return {};
        }
        // ENOENT: the old file went away meanwhile; the new one takes its place all the same.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) return failed(errno);
    }
    if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) return failed(errno);
    temp_path_.clear();
    return {};
}

std::string refused_save_text(const std::string& path, const std::string& directory, const std::string& reason) {
    return "cannot replace '" + path + "': no new file can be made beside it in the directory '" + directory +
           "' (the file is left untouched): " + reason;
}

std::string refused_swap_text(const std::string& path, const std::string& directory, const std::string& reason) {
    return "cannot replace '" + path + "': the new file made beside it in the directory '" + directory +
           "' could not take its place (the file is left untouched): " + reason;
}

}  // namespace kovra
