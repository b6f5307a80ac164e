// Writes the sample configuration archive: make_sample_config OUT.bin
#include <cstdio>

#include "sample_configuration.h"

// Builds the sample model and saves it to the given path, returning 2 for wrong usage and 1 when
// the archive cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample_config OUT.bin\n", stderr);
        return 2;
    }
    LDDM::CDiscoveryModule model;
    examples::BuildSampleConfiguration(model);
    if (model.SaveArchive(argv[1]) != 0) {
        std::fprintf(stderr, "make_sample_config: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
