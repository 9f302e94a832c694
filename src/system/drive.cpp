/*
 * Turns literal Windows paths into local ones by choosing a folder to stand for drive C: and
 * matching each path part below it without regard to case. The choice depends only on three
 * environment variables and on what the disk holds. Nothing is cached: each resolution runs the
 * rule again, so a QVIX folder made in wine's drive during the run can move drive C: there. Errors
 * travel as errno values until resolvePath throws them.
 */
#include "system/drive.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/errors.h"

namespace qvix {

namespace {

// The entry of `folder` that matches `name` without regard to case: the exact
// spelling when it exists, else the first match in name order.
bool findEntry(const std::string& folder, const std::string& name, std::string& found) {
    struct stat st;
    // The exact spelling wins without a folder scan. A symbolic link that leads nowhere fails
    // here, but the scan below still finds its name.
    if (::stat((folder + "/" + name).c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* e = ::readdir(dir)) {
        std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        // readdir gives no fixed order, so the smallest name in byte order is kept: for "QVIX",
        // "Qvix" beats "qvix" whichever comes first.
        if (equalsNoCase(entry, name) && (!any || entry < found)) {
            found = std::string(entry);
            any = true;
        }
    }
    ::closedir(dir);
    return any;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, whatever the locale; bytes of non-ASCII UTF-8 letters must be
        // equal.
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

namespace {

// The folder wine's drive C: is: where $WINEPREFIX/dosdevices/c: leads
// ($HOME/.wine without WINEPREFIX). c: is a link, "../drive_c" as wine makes
// it, or any folder the user put there; wine follows it, so the drive is
// where it leads.
std::optional<std::string> wineDriveC(const DriveEnvironment& env) {
    std::string prefix;
    if (env.winePrefix && *env.winePrefix)
        prefix = env.winePrefix;
    else if (env.home && *env.home)
        prefix = std::string(env.home) + "/.wine";
    char real[PATH_MAX];
    // realpath needs the link's target to exist and returns it absolute, with "../drive_c" already
    // resolved against dosdevices.
    if (prefix.empty() || prefix[0] != '/' || !::realpath((prefix + "/dosdevices/c:").c_str(), real) ||
        !isDirectory(real))
        return std::nullopt;
    return std::string(real);
}

bool holdsQvixFolder(const std::string& root) {
    std::string found;
    return findEntry(root, "QVIX", found) && isDirectory(root + "/" + found);
}

}  // namespace

DriveC chooseDrive(const DriveEnvironment& env) {
    // The variable is taken as given, even if its folder is missing or holds no QVIX.
    if (env.qvixDriveC && *env.qvixDriveC) return {env.qvixDriveC, DriveSource::Variable};
    if (const auto wine = wineDriveC(env); wine && holdsQvixFolder(*wine)) return {*wine, DriveSource::Wine};
    return {env.home && *env.home ? env.home : "/", DriveSource::Home};
}

std::optional<std::string> qvixFolderToCreate(const DriveEnvironment& env) {
    const DriveC drive = chooseDrive(env);
    if (holdsQvixFolder(drive.root)) return std::nullopt;
    // Home means that wine's drive, if there is one, holds no QVIX folder. Making it there turns
    // the next chooseDrive to wine.
    if (drive.source == DriveSource::Home)
        if (const auto wine = wineDriveC(env)) return *wine + "/QVIX";
    // A root of "/" is dropped so that the result is "/QVIX", not "//QVIX".
    return (drive.root == "/" ? std::string() : drive.root) + "/QVIX";
}

DriveEnvironment currentEnvironment() {
    return {std::getenv("QVIX_DRIVE_C"), std::getenv("WINEPREFIX"), std::getenv("HOME")};
}

DriveC currentDrive() { return chooseDrive(currentEnvironment()); }

std::string driveRoot() { return currentDrive().root; }

std::string driveStatement() {
    const DriveC drive = currentDrive();
    const char* why = drive.source == DriveSource::Variable ? "set by QVIX_DRIVE_C"
                      : drive.source == DriveSource::Wine   ? "wine's drive C:"
                                                            : "your home folder; wine's drive C: holds no QVIX folder";
    return "Drive C: is " + drive.root + " (" + why + ")";
}

// `local` is written only on success. "C:\QVIX\F.txt" loses its first two characters and splits
// into "QVIX" and "F.txt"; either slash separates, and doubled ones add no empty part.
int resolvePathRaw(std::string_view literal, std::string& local) {
    std::string_view rest = literal;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'C' && rest[0] != 'c') return ENOTDIR;
        rest.remove_prefix(2);
    }
    std::vector<std::string> parts;
    std::string cur;
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    // A bare "C:\" names no file.
    if (parts.empty()) return ENOENT;

    std::string path = driveRoot();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // When the path exists as spelled, every part is its own exact match, which
    // is the one the search below would take: one lookup instead of one a part.
    {
        std::string exact = path;
        for (const std::string& p : parts) exact += "/" + p;
        struct stat st;
        if (::stat(exact.c_str(), &st) == 0) {
            local = std::move(exact);
            return 0;
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string found;
        bool last = i + 1 == parts.size();
        if (findEntry(path, parts[i], found)) {
            path += "/" + found;
            if (!last && !isDirectory(path)) return ENOTDIR;
        } else if (last) {
            // A missing last part is no error, so a file yet to be created gets a path too.
            path += "/" + parts[i];
        } else {
            return ENOTDIR;
        }
    }
    local = path;
    return 0;
}

std::string resolvePath(std::string_view literal) {
    std::string local;
    if (int err = resolvePathRaw(literal, local)) throwErrno(err);
    return local;
}

}  // namespace qvix
