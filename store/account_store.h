#pragma once

#include "store/account_book.h"
#include "store/account_copy.h"
#include "store/attempt_ledger.h"
#include "store/health_probe.h"
#include "store/purse_reader.h"
#include "store/session_store.h"

namespace garden::store {

// What an engine opens for the host's tables: one connection that answers all six concerns, so
// that the web host leases one per request from its pool. Code that does one thing takes only
// the interface it needs (the session table a SessionStore, the copy an AccountCopy, ...).
class AccountStore : public AccountBook,
                     public SessionStore,
                     public PurseReader,
                     public AccountCopy,
                     public AttemptLedger,
                     public HealthProbe {};

}  // namespace garden::store
