// The garden action: the logged-in player's own garden.

#include "myhua/frame/myhua.h"

namespace garden {

Status myhua::dud() {
    return stopAndReport([&] {
        // The session name is read first, as every garden request does.
        page_.sessionValue("dova_name");
        fail(error::kActionNotSupported, "dud is not available yet: the garden actions are still being built");
    });
}

}  // namespace garden
