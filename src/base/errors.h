#pragma once
// The one error type of the program: it carries the message the user sees.
// Thrown where a fault is found, caught only in the application's event dispatch.

#include <stdexcept>
#include <string>

namespace qvix {

class QvixError : public std::runtime_error {
public:
    explicit QvixError(const std::string& message, int osError = 0)
        : std::runtime_error(message), osError_(osError) {}
    // The errno value behind an I/O error, 0 for any other error.
    int osError() const { return osError_; }

private:
    int osError_;
};

// Run-time I/O error codes, as the tool chain has always reported them.
namespace ioerr {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;   // the folder of the file is missing
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int SharingViolation = 32; // file locked by another program
inline constexpr int DiskFull = 112;
inline constexpr int InvalidNumericInput = 106;
}  // namespace ioerr

// The message shown for an I/O error code.
std::string ioErrorMessage(int code);

// Maps an errno value from the operating system onto the I/O error code.
int ioCodeFromErrno(int err);

[[noreturn]] void throwIoError(int code);
[[noreturn]] void throwErrno(int err);

// An errno value in plain words, for messages that name a file themselves:
// the tool chain's message where it has words for it, else the system's text.
std::string ioReasonInWords(int err);

// Messages of the arithmetic faults.
inline constexpr const char* MsgFloatDivByZero = "Floating point division by zero";
inline constexpr const char* MsgInvalidOp = "Invalid floating point operation";
inline constexpr const char* MsgOverflow = "Floating point overflow";
inline constexpr const char* MsgIntDivByZero = "Division by zero";
inline constexpr const char* MsgIntOverflow = "Integer overflow";

// Messages of the picture operations.
std::string cannotOpenFileMessage(const std::string& path);
std::string cannotCreateFileMessage(const std::string& path);
inline constexpr const char* MsgBitmapInvalid = "Bitmap image is not valid";
inline constexpr const char* MsgStreamRead = "Stream read error";

}  // namespace qvix
