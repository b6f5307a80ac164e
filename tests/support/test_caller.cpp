/*
 * Keeps one set of caller settings for the whole process, which the setters change and from which
 * callers are built on request. A setting lasts until it is changed or reset, so it carries over
 * into later tests.
 */
#include "support/test_caller.h"

namespace testing_support {

namespace {

struct PlayedCaller {
    int32_t mode = 0;
    bool v3Allowed = false;
    std::string community;
};

PlayedCaller& Played() {
    static PlayedCaller played;
    return played;
}

}  // namespace

void CallAs(int32_t mode) {
    Played().mode = mode;
}

void AllowV3(bool allowed) {
    Played().v3Allowed = allowed;
}

void SetCallCommunity(std::string community) {
    Played().community = std::move(community);
}

caller::Caller CurrentCaller() {
    const PlayedCaller& played = Played();
    return caller::Caller::ForCall(played.mode, played.v3Allowed).WithCallCommunity(played.community);
}

// Takes only the mode from the argument and leaves the played mode unchanged.
caller::Caller CallerOf(int32_t mode) {
    const PlayedCaller& played = Played();
    return caller::Caller::ForCall(mode, played.v3Allowed).WithCallCommunity(played.community);
}

void ResetTestCaller() {
    Played() = PlayedCaller();
}

}  // namespace testing_support
