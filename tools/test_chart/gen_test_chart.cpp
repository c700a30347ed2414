// gen_test_chart OUTPUT.png [WIDTH HEIGHT]: writes the test chart as a 16-bit
// PNG (1920 x 1080 unless a size is given).
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "vorlance/tools/TestChart.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    try {
        const int width = argc == 4 ? std::atoi(argv[2]) : 1920;
        const int height = argc == 4 ? std::atoi(argv[3]) : 1080;
        vorlance::tools::write_png16(argv[1], vorlance::tools::make_test_chart(width, height));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
