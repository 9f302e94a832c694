#pragma once
// A file's name as an argument of qvix-import. Qt passes arguments as text,
// which cannot hold a name whose bytes are not UTF-8: such a file goes to
// qvix-import through a link of a name that can, in a private folder, removed
// with this object.

#include <QString>

#include <string>

namespace qvix::import_run {

class FileArgument {
public:
    // Throws QvixError with the system's reason when the link cannot be made.
    explicit FileArgument(const std::string& path);
    ~FileArgument();
    FileArgument(const FileArgument&) = delete;
    FileArgument& operator=(const FileArgument&) = delete;

    const QString& argument() const { return argument_; }

private:
    QString argument_;
    std::string folder_, link_;
};

// The name of a file in messages: its path's last component.
std::string lastComponent(const std::string& path);

}  // namespace qvix::import_run
