/*
 * Maps errno values to the program's I/O codes and those codes to message text; throwErrno chains
 * both steps into a QvixError, while ioReasonInWords returns the words for a caller's own message.
 */
#include "base/errors.h"

#include <cerrno>
#include <system_error>

namespace qvix {

std::string ioErrorMessage(int code) {
    switch (code) {
    case ioerr::FileNotFound: return "File not found";
    case ioerr::InvalidFilename: return "Invalid filename";
    case ioerr::TooManyOpenFiles: return "Too many open files";
    case ioerr::AccessDenied: return "File access denied";
    case ioerr::InvalidNumericInput: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

int ioCodeFromErrno(int err) {
    switch (err) {
    case ENOENT: return ioerr::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ioerr::InvalidFilename;
    case EMFILE:
    case ENFILE: return ioerr::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ioerr::AccessDenied;
    case EAGAIN:
    case EBUSY: return ioerr::SharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ioerr::DiskFull;
    // Left to the default, EIO, which is 5 on Linux, would be reported as AccessDenied.
    case EIO: return 1117;  // the device's I/O error code
    default: return err;
    }
}

void throwIoError(int code) { throw QvixError(ioErrorMessage(code)); }
// Keeps the errno beside the message, since several share one code: EACCES and EROFS both read
// "File access denied".
void throwErrno(int err) {
    const int code = ioCodeFromErrno(err);
    throw QvixError(ioErrorMessage(code), err);
}

std::string ioReasonInWords(int err) {
    const int code = ioCodeFromErrno(err);
    // ioErrorMessage has only a number for these two codes.
    switch (code) {
    case ioerr::DiskFull: return "the disk is full";
    case ioerr::SharingViolation: return "the file is in use";
    default: break;
    }
    const std::string message = ioErrorMessage(code);
    // This prefix marks a code without words: EIO gives "I/O error 1117", so the system's text for
    // err is returned.
    if (message.rfind("I/O error ", 0) != 0) return message;
    return std::error_code(err, std::generic_category()).message();
}

std::string cannotOpenFileMessage(const std::string& path) { return "Cannot open file " + path; }
std::string cannotCreateFileMessage(const std::string& path) { return "Cannot create file " + path; }

}  // namespace qvix
