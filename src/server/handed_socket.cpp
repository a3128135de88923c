/*
 * Takes over a listening socket left at descriptor 3, after checking that it is meant for this
 * process and is of the right kind. The LISTEN_ variables are read, then removed, and only then
 * judged, so a second call finds nothing. Call it before other threads use the environment, which
 * unsetenv changes for the whole process.
 */
#include "handed_socket.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::server {

namespace {

constexpr int kFirstHandedFd = 3;

// The whole text must be a number in range: "1x", " 1" and an empty value all fail.
bool readNumber(const char *text, long &out) {
    if (!text || !*text)
        return false;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), out);
    return error == std::errc() && end == view.data() + view.size();
}

int socketOption(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    // -1 equals none of the values the caller compares with, so a failed query counts as a
    // mismatch.
    return getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

} // namespace

HandedSocket takeHandedSocket() {
    HandedSocket out;
    long pid = 0;
    const bool forUs = readNumber(std::getenv("LISTEN_PID"), pid) && pid == long(getpid());
    const char *countVariable = std::getenv("LISTEN_FDS");
    // Copied because the pointer from getenv may not outlive unsetenv, and the error message below
    // still needs the text.
    const std::string countText = countVariable ? countVariable : "";
    long count = 0;
    const bool countRead = readNumber(countText.c_str(), count);
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!forUs)
        return out;
    if (!countRead || count != 1) {
        out.error =
            "the service manager must hand over exactly one listening socket (LISTEN_FDS=" + countText + ")";
        return out;
    }
    const int fd = kFirstHandedFd;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        out.error = "descriptor 3, handed over by the service manager, is not a socket";
        return out;
    }
    const int domain = socketOption(fd, SO_DOMAIN);
    if ((domain != AF_INET && domain != AF_INET6) || socketOption(fd, SO_TYPE) != SOCK_STREAM ||
        socketOption(fd, SO_ACCEPTCONN) != 1) {
        out.error = "the socket handed over by the service manager is not a listening TCP socket";
        return out;
    }
    // Nothing the server starts should inherit it.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    out.fd = fd;
    return out;
}

} // namespace quillmere::server
