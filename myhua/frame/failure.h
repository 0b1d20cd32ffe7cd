#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace garden {

// Error numbers of the automation platform, so that a COM layer can hand them on unchanged.
namespace error {
inline constexpr int kInvalidProcedureCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kInternal = 51;
inline constexpr int kObjectNotSet = 91;
inline constexpr int kInvalidUseOfNull = 94;
inline constexpr int kActionNotSupported = 445;
// Data-access errors, as the data-access library numbers them.
inline constexpr int kNoCurrentRecord = 3021;
inline constexpr int kItemNotFound = 3265;
inline constexpr int kObjectClosed = 3704;
inline constexpr int kObjectOpen = 3705;
inline constexpr int kInvalidConnection = 3709;
// An error reported by the database engine itself (E_FAIL).
inline constexpr int kDatabase = static_cast<int>(0x80004005u);
}  // namespace error

// A failing step: what stop-and-report hands to the caller, and what skip-and-go-on swallows.
struct Failure {
    int code = 0;
    std::string description;
    // The database gave up the whole transaction because another one got in its way (a
    // serialization failure or a deadlock): nothing of it was kept, and the same request started
    // again from its beginning may well succeed. The code is error::kDatabase: for whoever does
    // not start requests again it is a database failure like any other. The flag goes wherever
    // the failure goes (failureInFlight, Status, a skipped step), so that a host can tell from an
    // operation's result whether it met a conflict.
    bool conflict = false;
};

// The failure of a transaction the database gave up for another's (Failure::conflict), as an
// engine throws it.
inline Failure transactionConflict(std::string description) {
    return Failure{error::kDatabase, std::move(description), true};
}

// Whether a failure came from the database: an engine's own error, or a connection that could not
// be made. Hosts tell the player the garden is unavailable instead of what the skipped steps led to.
inline bool isDatabaseFailure(const Failure& failure) {
    return failure.code == error::kDatabase || failure.code == error::kInvalidConnection;
}

[[noreturn]] void fail(int code, std::string description);

// The exception being handled, as a failure: a Failure as it is (a conflict still a conflict),
// anything else as an internal error that says what was thrown. Call it only inside a catch block.
Failure failureInFlight() noexcept;

// The status an operation returns to the page: success, or the failure that stopped it.
class [[nodiscard]] Status {
  public:
    static Status success() { return Status{}; }
    static Status failure(Failure f) { return Status{std::move(f)}; }

    bool ok() const { return code_ == 0; }
    int code() const { return code_; }
    const std::string& description() const { return description_; }
    // Whether the failure that stopped the operation was a transaction conflict (Failure::conflict).
    bool conflict() const { return conflict_; }
    // The HRESULT a COM layer returns: automation errors in the control facility, others as they are.
    std::uint32_t hresult() const;

  private:
    Status() = default;
    explicit Status(Failure f)
        : code_(f.code), description_(std::move(f.description)), conflict_(f.conflict) {}
    int code_ = 0;
    std::string description_;
    bool conflict_ = false;
};

}  // namespace garden
