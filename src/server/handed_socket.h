#pragma once

#include <string>

namespace quillmere::server {

// A listening socket handed over by a service manager (socket activation): LISTEN_PID names this
// process and LISTEN_FDS counts the descriptors passed from 3 on. The service manager listens
// before the server runs and starts it at the first connection, so the application can connect
// at any time and the server outlives the application.
struct HandedSocket {
    int fd = -1;       // -1: none was handed over (or it was meant for another process)
    std::string error; // set when one was handed over but cannot be served
};

// Takes the socket and removes the variables from the environment, so that nothing this process
// starts believes the socket is meant for it. Only one listening TCP stream socket is served.
HandedSocket takeHandedSocket();

} // namespace quillmere::server
