/*
 * Builds the SiteDatabase that the pages use to reach the player database. The constructor sets up
 * the pooled account stores and, when an engine accepts the connection string, a writer queue. The
 * three session readers fill request.session in different places: on a store the caller already
 * holds, on a store leased on the calling thread, or on the read database for a visit. Each reader
 * turns a Failure into a returned value rather than an exception, and reportFailure and
 * unavailable then log it and answer it.
 */
#include "web/site_request.h"

#include "store/engines.h"
#include "web/trouble_pages.h"

namespace garden::web {

SiteDatabase::SiteDatabase(const std::string& connectionString, boost::asio::thread_pool& pool,
                           Metrics& metrics, RequestLog& log, const std::string& readConnectionString)
    : pool_(pool),
      accounts_([connectionString] { return store::openAccountStore(connectionString, /*create=*/false); }),
      metrics_(metrics),
      log_(log) {
    if (!readConnectionString.empty()) {
        readAccounts_.emplace([readConnectionString] {
            return store::openAccountStore(readConnectionString, /*create=*/false);
        });
    }
    // When this throws, writer_ stays empty, so onWriter and writeAccounts take their pool path
    // instead of the writer.
    try {
        writer_ = store::openWriteQueue(connectionString, kWriteBatchBound,
                                        [&metrics](std::size_t jobs) { metrics.countWriteBatch(jobs); });
    } catch (const Failure&) {
        // A connection string no engine reads: every request on it reports that as it fails.
    }
}

std::optional<Failure> SiteDatabase::readSessionWith(SiteRequest& request, accounts::SessionTable& sessions,
                                                     store::SessionStore& accounts) {
    if (!request.sessionId) {
        return std::nullopt;
    }
    try {
        // When find throws, request.session keeps its previous value; only the failure comes back.
        request.session = sessions.find(accounts, *request.sessionId);
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

std::optional<Failure> SiteDatabase::readSessionHere(SiteRequest& request, accounts::SessionTable& sessions) {
    if (!request.sessionId) {
        return std::nullopt;
    }
    auto find = [&](store::SessionStore& accounts) { return sessions.find(accounts, *request.sessionId); };
    auto found = accountsHere(find);
    if (found.failure) {
        return found.failure;
    }
    request.session = std::move(*found.value);
    return std::nullopt;
}

std::optional<Failure> SiteDatabase::readVisitorSessionHere(SiteRequest& request,
                                                            accounts::SessionTable& sessions) {
    // Without a read database the visit reads from the primary through find, which may write.
    if (!readAccounts_) {
        return readSessionHere(request, sessions);
    }
    if (!request.sessionId) {
        return std::nullopt;
    }
    try {
        auto accounts = readAccounts_->lease();
        try {
            request.session = sessions.findWithoutWriting(*accounts, *request.sessionId);
        } catch (const Failure&) {
            // A store whose work failed is dropped before the rethrow so that it does not return
            // to the pool; the outer catch also turns a failed lease into the returned failure.
            accounts.discard();
            throw;
        }
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

void SiteDatabase::reportFailure(SiteRequest& request, const Failure& failure) {
    metrics_.countDatabaseFailure();
    log_.detail(request.requestId(), std::string(request.page) + ": the player database failed: error " +
                                         std::to_string(failure.code) + ": " + failure.description);
}

HttpResponse SiteDatabase::unavailable(SiteRequest& request, const Failure& failure) {
    reportFailure(request, failure);
    return unavailablePage(request.requestId());
}

}  // namespace garden::web
