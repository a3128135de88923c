// Resident memory of this process as the kernel counts it (/proc/self/status), in kB.
#pragma once

#include <cstdio>
#include <cstdlib>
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

// With QUILLMERE_SMAPS set to a file name, copies /proc/self/smaps there (what is resident, by
// mapping: bench/startup/smaps_summary.py reads it).
inline void saveSmaps() {
    const char *target = std::getenv("QUILLMERE_SMAPS");
    if (!target || !*target)
        return;
    std::FILE *from = std::fopen("/proc/self/smaps", "r");
    std::FILE *to = std::fopen(target, "w");
    char buffer[4096];
    std::size_t n = 0;
    while (from && to && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        std::fwrite(buffer, 1, n, to);
    if (from)
        std::fclose(from);
    if (to)
        std::fclose(to);
}

} // namespace rss
