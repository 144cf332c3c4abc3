#include "doctor/cache_forecast.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "common/io.hpp"
#include "common/os_error.hpp"
#include "common/path_buffer.hpp"

namespace {

CacheWriteForecast refused(FailureKind failure, CacheWriteForecast::Reason reason) {
    CacheWriteForecast forecast;
    forecast.refusal = failure;
    forecast.reason = reason;
    return forecast;
}

}  // namespace

CacheWriteForecast forecast_cache_write(const char* cache_path, std::size_t listing_size) {
    using Reason = CacheWriteForecast::Reason;
    const std::string_view path(cache_path);
    const std::size_t slash = path.rfind('/');
    PathBuffer<4095> directory;
    if (!directory.assign({slash == 0 ? std::string_view("/") : path.substr(0, slash == std::string_view::npos ? 0 : slash)})) {
        return refused(FailureKind::NameTooLong, Reason::none);
    }
    const uid_t me = ::geteuid();
    // The file beside the cache is created in its directory.
    const auto writable = repeat_interrupted(
        OsOperation::open, [&] { return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS); });
    if (!writable) return refused(writable.error(), Reason::directory_not_writable);
    if (const auto space = file_system_status(directory.c_str())) {
        // A file system that keeps no count of inodes (btrfs) or of blocks
        // (ramfs) reports 0 for it: that says nothing about room. Root may
        // use the blocks kept back for it.
        if (space->f_files != 0 && space->f_ffree == 0) return refused(FailureKind::NoSpaceLeft, Reason::no_inodes);
        const std::uint64_t block = space->f_bsize == 0 ? 4096 : static_cast<std::uint64_t>(space->f_bsize);
        const std::uint64_t free_blocks = me == 0 ? space->f_bfree : space->f_bavail;
        if (space->f_blocks != 0 && (listing_size + block - 1) / block > free_blocks) {
            CacheWriteForecast forecast = refused(FailureKind::NoSpaceLeft, Reason::no_space);
            forecast.available_bytes = free_blocks * block;
            return forecast;
        }
    }
    // The listing is written whole: a file-size limit below it stops that.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && listing_size > limit.rlim_cur) {
        CacheWriteForecast forecast = refused(FailureKind::FileTooBig, Reason::file_size_limit);
        forecast.limit_bytes = limit.rlim_cur;
        return forecast;
    }
    // The rename over the name: in a sticky directory only the owner of the
    // entry there (or of the directory, or root) may replace it; and no
    // file is renamed over a directory.
    struct stat entry {};
    struct stat parent {};
    if (!repeat_interrupted(OsOperation::open, [&] { return ::lstat(cache_path, &entry); })) return {};
    const bool sticky = repeat_interrupted(OsOperation::open, [&] { return ::stat(directory.c_str(), &parent); }) &&
                        (parent.st_mode & S_ISVTX) != 0;
    if (sticky && me != 0 && entry.st_uid != me && parent.st_uid != me) {
        return refused(FailureKind::AccessDenied, Reason::another_users_entry);
    }
    if (S_ISDIR(entry.st_mode)) return refused(FailureKind::IsDir, Reason::directory_at_name);
    return {};
}
