// CFITSIO is linked without libcurl: its network drivers must fail as a
// missing web client does, never crash or hang, and local files still open.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(NoNetwork, CfitsioRefusesRemoteFilesAndStillOpensLocalOnes) {
    for (const char* url : {"https://127.0.0.1:9/spectrum.fits", "ftps://127.0.0.1:9/spectrum.fits"}) {
        fitsfile* f = nullptr;
        int status = 0;
        EXPECT_NE(fits_open_file(&f, url, READONLY, &status), 0) << url;
        EXPECT_NE(status, 0) << url;
        if (f) fits_close_file(f, &status);
    }

    const std::string path = ::testing::TempDir() + "no_network_local.fits";
    std::remove(path.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    long axes[1] = {3};
    ASSERT_EQ(fits_create_file(&f, path.c_str(), &status), 0);
    ASSERT_EQ(fits_create_img(f, FLOAT_IMG, 1, axes, &status), 0);
    ASSERT_EQ(fits_close_file(f, &status), 0);
    ASSERT_EQ(fits_open_diskfile(&f, path.c_str(), READONLY, &status), 0);
    fits_close_file(f, &status);
    std::remove(path.c_str());
}

}  // namespace
