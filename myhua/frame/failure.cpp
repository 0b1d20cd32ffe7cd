/*
 * Throws failures and turns whatever exception is being handled into one; Status::hresult then
 * maps its code for a COM layer.
 */
#include "myhua/frame/failure.h"

#include <exception>
#include <new>

namespace garden {

void fail(int code, std::string description) {
    throw Failure{code, std::move(description)};
}

Failure failureInFlight() noexcept {
    try {
        // Rethrows the current exception so that the catch clauses below can sort it by type.
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return Failure{error::kOutOfMemory, "Out of memory"};
    } catch (const std::exception& e) {
        return Failure{error::kInternal, std::string("Internal error: ") + e.what()};
    } catch (...) {
        return Failure{error::kInternal, "Internal error: an unknown exception"};
    }
}

std::uint32_t Status::hresult() const {
    if (code_ == 0) {
        return 0;
    }
    // Example: 91 becomes 0x800A005B; error::kDatabase is negative and passes through as
    // 0x80004005.
    if (code_ > 0 && code_ <= 0xFFFF) {
        return 0x800A0000u | static_cast<std::uint32_t>(code_);
    }
    return static_cast<std::uint32_t>(code_);
}

}  // namespace garden
