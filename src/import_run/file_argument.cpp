/*
 * Makes an argument that Qt can carry from a path of any bytes. A path that comes back unchanged
 * from decoding and encoding is passed as it is; any other is reached through a symlink in a new
 * folder. The destructor removes link and folder, so the object has to live until the import has
 * opened the file.
 */
#include "import_run/file_argument.h"

#include <QByteArray>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/errors.h"

namespace qvix::import_run {

// "/data/m31/" gives "m31"; "/" stays "/".
std::string lastComponent(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
}

FileArgument::FileArgument(const std::string& path) {
    const QString text = QFile::decodeName(QByteArray::fromStdString(path));
    if (QFile::encodeName(text).toStdString() == path) {
        argument_ = text;
        return;
    }
    std::string target = path;
    if (target.empty() || target[0] != '/') {
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size())) throwErrno(errno);
        // A relative symlink target would be resolved from the link's own folder, not the working
        // directory.
        target = std::string(cwd.data()) + "/" + target;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvix-import-XXXXXX";
    if (!::mkdtemp(folder.data())) throwErrno(errno);
    folder_ = folder;
    std::string link = QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(lastComponent(path)))).toStdString();
    if (link.empty() || link == "." || link == "..") link = "file";
    link_ = folder_ + "/" + link;
    if (::symlink(target.c_str(), link_.c_str()) != 0) {
        // Saved before rmdir can overwrite errno. The folder is removed here because a throwing
        // constructor never reaches the destructor.
        const int err = errno;
        link_.clear();
        ::rmdir(folder_.c_str());
        throwErrno(err);
    }
    argument_ = QFile::decodeName(QByteArray::fromStdString(link_));
}

FileArgument::~FileArgument() {
    if (!link_.empty()) ::unlink(link_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace qvix::import_run
