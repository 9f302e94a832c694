#include "import/spectra.h"

#include <algorithm>

#include "import/import.h"
#include "import_protocol/limits.h"

namespace qvix::importer {
namespace {

// A forged header could otherwise claim millions of one-pixel rows.
constexpr std::size_t MaxSpectra = MaxListedSpectra;

class FitsSpectra : public FileSpectra {
public:
    explicit FitsSpectra(std::unique_ptr<FitsFile> file) : file_(std::move(file)) {}

    void find(std::optional<int> aperture) {
        std::string primaryObject;
        for (int hdu = 1; hdu <= int(file_->hdus().size()); ++hdu) {
            const Header header = file_->header(hdu);
            if (hdu == 1) primaryObject = header.objectName();
            if (entries.size() >= MaxSpectra) continue;
            const HduInfo& info = file_->hdu(hdu);
            std::string object = header.objectName();
            const Hdu h{*file_, hdu, info, header,
                        "HDU " + std::to_string(hdu) + (info.name.empty() ? "" : " " + info.name),
                        object.empty() ? primaryObject : object, aperture, MaxSpectra - entries.size()};
            const auto& table = fitsLayouts();
            const auto layout = std::find_if(table.begin(), table.end(), [&](const Layout& l) { return l.identify(h); });
            if (layout == table.end()) continue;
            apertures = apertures || layout->apertures;
            for (Entry& e : layout->entries(h)) {
                e.layout = layout->name;
                readers_.push_back(layout->read);
                entries.push_back(std::move(e));
            }
        }
        // A pixel number as x only when nothing of the file has a real x.
        if (std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.lastResort; })) {
            for (std::size_t i = entries.size(); i-- > 0;)
                if (entries[i].lastResort) {
                    entries.erase(entries.begin() + std::ptrdiff_t(i));
                    readers_.erase(readers_.begin() + std::ptrdiff_t(i));
                }
        }
    }

    void read(std::size_t i, const PointSink& sink) override { readers_.at(i)(*file_, entries.at(i), sink); }

private:
    std::unique_ptr<FitsFile> file_;
    std::vector<void (*)(FitsFile&, const Entry&, const PointSink&)> readers_;  // beside `entries`
};

class TableSpectra : public FileSpectra {
public:
    explicit TableSpectra(RawSpectrum table) : points_(std::move(table.points)) {
        Entry e;
        e.layout = "text_table";
        e.where = "table";
        e.count = LONGLONG(points_.size());
        // The reader converts wavelengths to Angstrom, or says the x stays as it stands.
        const bool asItStands = std::any_of(table.notes.begin(), table.notes.end(), [](const std::string& n) {
            return n.ends_with("taken as it stands");
        });
        e.xUnit = asItStands ? "" : "Angstrom";
        e.notes = std::move(table.notes);
        entries.push_back(std::move(e));
    }
    void read(std::size_t, const PointSink& sink) override {
        for (const Point& p : points_) sink(p.wave, p.inten);
    }

private:
    std::vector<Point> points_;
};

}  // namespace

std::unique_ptr<FileSpectra> fitsSpectra(std::unique_ptr<FitsFile> file, std::optional<int> aperture) {
    auto s = std::make_unique<FitsSpectra>(std::move(file));
    s->find(aperture);
    return s;
}

std::unique_ptr<FileSpectra> tableSpectra(RawSpectrum table) { return std::make_unique<TableSpectra>(std::move(table)); }

}  // namespace qvix::importer
