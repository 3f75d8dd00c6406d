#pragma once

// What a request for a tile gets: the picture, or why there is none.

#include <memory>
#include <string>

namespace moravel::serve {

struct TileResult {
    enum class Kind {
        Picture,  // png holds the tile's file
        Fault,    // an arithmetic error: message is the renderer's ("Floating point overflow")
        Busy,     // no room in the queue, waited too long, or the server is stopping
        Failed,   // no memory, or the encoder failed: message says why
    };
    Kind kind = Kind::Picture;
    std::string png;
    std::string message;
    int retryAfterSeconds = 0;  // for Busy: when to try again

    // Pictures and faults are what the parameters decide, so they are kept.
    bool lasting() const { return kind == Kind::Picture || kind == Kind::Fault; }
};

using TileResultPtr = std::shared_ptr<const TileResult>;

} // namespace moravel::serve
