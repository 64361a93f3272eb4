/* Resident memory of one encoder: after ryx_av1_enc_init and after a few
 * pictures, for the size and level of parallelism given on the command line.
 * A benchmark, not a test: scripts/init_memory_bench.sh runs it. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RyxAv1Enc.h"
#include "RyxAv1EncApiTest.h"
#include "RyxAv1ErrorCodes.h"

namespace {

// VmRSS of this process in MiB, from /proc/self/status; -1 when unreadable.
double resident_mib() {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char   line[256];
    double kib = -1;
    // atof skips the blanks after the label and stops at the unit. Without a matching line kib
    // stays -1, which the return passes on; 204800 kB gives 200 MiB.
    while (fgets(line, sizeof(line), f))
        if (!strncmp(line, "VmRSS:", 6))
            kib = atof(line + 6);
    fclose(f);
    return kib < 0 ? -1 : kib / 1024;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT LEVEL_OF_PARALLELISM [PICTURES [PRESET]]\n", argv[0]);
        return 2;
    }
    const uint32_t w = (uint32_t)atoi(argv[1]), h = (uint32_t)atoi(argv[2]);
    const uint32_t pictures = argc > 4 ? (uint32_t)atoi(argv[4]) : 10;
    UdComponentHandle       *handle = nullptr;
    UdRyxAv1EncConfiguration config;
    if (ryx_av1_enc_init_handle(&handle, &config) != UD_ErrorNone)
        return 1;
    // The handle call has filled config with defaults, so only the fields under measurement are
    // overwritten, and this must precede set_parameter.
    config.source_width         = w;
    config.source_height        = h;
    config.level_of_parallelism = (uint32_t)atoi(argv[3]);
    config.enc_mode             = (int8_t)(argc > 5 ? atoi(argv[5]) : 12);
    // Taken with the handle already created, so its memory counts in the baseline and not as
    // growth from init.
    const double before         = resident_mib();
    if (ryx_av1_enc_set_parameter(handle, &config) != UD_ErrorNone || ryx_av1_enc_init(handle) != UD_ErrorNone) {
        fprintf(stderr, "the encoder could not be started\n");
        ryx_av1_enc_deinit_handle(handle);
        return 1;
    }
    const double after_init = resident_mib();
    // A moving gradient: pictures that the encoder has to code.
    Picture picture(w, h);
    for (uint32_t k = 0; k < pictures; ++k) {
        // The cast wraps the sum modulo 256. Adding 4 * k shifts the pattern four samples left per
        // picture: the value at x = 4 in picture 0 appears at x = 0 in picture 1.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) picture.block[(size_t)y * w + x] = (uint8_t)(x + y + 4 * k);
        picture.header.pts = k;
        if (ryx_av1_enc_send_picture(handle, &picture.header) != UD_ErrorNone)
            break;
        // Collects whatever is ready without waiting (last argument 0), so finished packets do not
        // pile up and inflate the figure. An empty queue ends the loop.
        for (;;) {
            UdBufferHeader *packet = nullptr;
            if (ryx_av1_enc_get_packet(handle, &packet, 0) != UD_ErrorNone || !packet)
                break;
            ryx_av1_enc_release_out_buffer(&packet);
        }
    }
    // The end-of-stream mark is a header with no picture data; without it the waiting loop below
    // would have no final packet to stop at.
    UdBufferHeader eos{};
    eos.size  = sizeof(eos);
    eos.flags = RYX_BUFFERFLAG_EOS;
    ryx_av1_enc_send_picture(handle, &eos);
    for (bool done = false; !done;) {
        UdBufferHeader *packet = nullptr;
        if (ryx_av1_enc_get_packet(handle, &packet, 1) != UD_ErrorNone || !packet)
            break;
        // Read the flag before the release, which gives the packet back to the library.
        done = packet->flags & RYX_BUFFERFLAG_EOS;
        ryx_av1_enc_release_out_buffer(&packet);
    }
    // Measured before deinit, while the encoder still holds its memory.
    const double after_pictures = resident_mib();
    printf("%ux%u lp %u: before init %.0f MiB, after init %.0f MiB, after %u pictures %.0f MiB\n", w, h,
           config.level_of_parallelism, before, after_init, pictures, after_pictures);
    ryx_av1_enc_deinit(handle);
    ryx_av1_enc_deinit_handle(handle);
    return 0;
}
