#pragma once
// The texts of the two message boxes the program shows, free of any toolkit.

#include <string>
#include <string_view>

namespace qvix {

// The application title: the executable's file name without its folder and
// without everything from its first "." on, the first character kept and the
// rest in lower case. "/usr/bin/QVIX-Spectrum.bin" -> "Qvix-spectrum".
std::string applicationTitle(std::string_view executablePath);

// The text of the default error report: the message with "." appended when its
// last character's code lies above that of "." (a letter or a digit, say).
std::string errorReportText(std::string_view message);

}  // namespace qvix
