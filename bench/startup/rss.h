// Resident memory of this process as the kernel counts it (/proc/self/status), in kB.
#pragma once

#include <cstdio>
#include <cstring>

namespace rss {

// "VmHWM" is the peak resident size so far, "VmRSS" the size now.
inline long statusKb(const char *field) {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kb = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

// Printed beside the first frame's time; run.sh reads these lines.
inline void printPeak() {
    std::printf("peak_kb %ld\n", statusKb("VmHWM"));
    std::fflush(stdout);
}

} // namespace rss
