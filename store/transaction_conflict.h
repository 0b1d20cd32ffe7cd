#pragma once

#include <string>
#include <utility>

#include "myhua/frame/failure.h"

namespace garden::store {

// A transaction the database gave up on because another one got in its way (a serialization
// failure or a deadlock). Nothing of it is kept; the same request started again from its
// beginning may well succeed. It is a database failure like any other for whoever does not
// retry: it is thrown as the Failure it derives from and caught as one.
struct TransactionConflict : Failure {
    explicit TransactionConflict(std::string what) : Failure{error::kDatabase, std::move(what)} {}
};

}  // namespace garden::store
