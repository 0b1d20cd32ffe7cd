#include "myhua/frame/failure.h"

namespace garden {

void fail(int code, std::string description) {
    throw Failure{code, std::move(description)};
}

std::uint32_t Status::hresult() const {
    if (code_ == 0) {
        return 0;
    }
    if (code_ > 0 && code_ <= 0xFFFF) {
        return 0x800A0000u | static_cast<std::uint32_t>(code_);
    }
    return static_cast<std::uint32_t>(code_);
}

}  // namespace garden
