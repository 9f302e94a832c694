#include "base/reports.h"

namespace qvix {

std::string applicationTitle(std::string_view executablePath) {
    std::string_view name = executablePath;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::string title(name);
    // Only ASCII letters change case; bytes of other UTF-8 characters stay as they are.
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = char(title[i] - 'A' + 'a');
    }
    return title;
}

std::string errorReportText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

}  // namespace qvix
