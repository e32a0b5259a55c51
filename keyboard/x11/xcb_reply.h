// SPDX-License-Identifier: MIT
// XCB hands every reply over in memory of malloc's that the caller frees.
#pragma once

#include <cstdlib>
#include <memory>

namespace glowdance {

struct FreeXcbReply {
    void operator()(void* Reply) const { std::free(Reply); }
};

/// Owns one reply (or event) that XCB returned.
template <typename Reply> using XcbReply = std::unique_ptr<Reply, FreeXcbReply>;

} // namespace glowdance
