/*
 * Collects the server's counters and writes them in Prometheus' text exposition format. Per-page
 * request counts and latency histograms live in maps guarded by mutex_. Every other figure is a
 * relaxed atomic that the inline methods bump without locking. render holds the mutex for the
 * whole text, so the per-page series form one snapshot, while each atomic is read once as its line
 * is reached. Both histograms are cumulative: an observation increments every bucket whose bound
 * is at or above it.
 */
#include "web/metrics.h"

#include <sstream>

// The build gives the project's version; a compile outside it (the thread-safety check) has none.
#ifndef GARDEN_VERSION
#define GARDEN_VERSION "unknown"
#endif

namespace garden::web {

void Metrics::countRequest(std::string_view page, unsigned status, std::chrono::nanoseconds latency) {
    // Converted before the lock is taken, so the critical section holds only map updates.
    const double seconds = std::chrono::duration<double>(latency).count();
    const MutexLock lock(mutex_);
    // operator[] starts a new page and status pair at zero.
    ++requests_[{std::string(page), status}];
    // The transparent comparator lets the lookup use the view; a string is built only the first
    // time a page is seen.
    auto it = latency_.find(page);
    if (it == latency_.end()) {
        it = latency_.emplace(std::string(page), Latency{}).first;
    }
    Latency& l = it->second;
    // Cumulative buckets: a latency of 3 ms is at most 0.005 and every later bound, so 9 of the 12
    // buckets grow. Above 5 s no bucket grows, and only count records it.
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i]) {
            ++l.buckets[i];
        }
    }
    ++l.count;
    l.sum += seconds;
}

void Metrics::countWriteBatch(std::size_t jobs) {
    // Same scheme: a batch of 5 jobs increments the buckets for 8, 16, 32, 64 and 128. The
    // buckets, batches_ and batchedJobs_ are separate atomics, so a render in between may see them
    // briefly out of step.
    for (std::size_t i = 0; i < kBatchBuckets.size(); ++i) {
        if (jobs <= kBatchBuckets[i]) {
            batchBuckets_[i].fetch_add(1, std::memory_order_relaxed);
        }
    }
    batches_.fetch_add(1, std::memory_order_relaxed);
    batchedJobs_.fetch_add(jobs, std::memory_order_relaxed);
}

std::string Metrics::render(std::int64_t sessions) {
    std::ostringstream out;
    // The lock is held to the end, keeping requests_ and latency_ unchanged while they are walked.
    const MutexLock lock(mutex_);
    out << "# HELP garden_http_requests_total HTTP requests answered, by page and status.\n"
           "# TYPE garden_http_requests_total counter\n";
    for (const auto& [key, count] : requests_) {
        out << "garden_http_requests_total{page=\"" << key.first << "\",status=\"" << key.second << "\"} "
            << count << "\n";
    }
    out << "# HELP garden_http_request_duration_seconds Time from a complete request to its response.\n"
           "# TYPE garden_http_request_duration_seconds histogram\n";
    for (const auto& [page, l] : latency_) {
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            // Bounds print in the stream's default format, for example 1.0 as "1" and 0.0005 as
            // "0.0005".
            out << "garden_http_request_duration_seconds_bucket{page=\"" << page << "\",le=\"" << kBuckets[i]
                << "\"} " << l.buckets[i] << "\n";
        }
        // The +Inf bucket equals count, because every observation falls in it.
        out << "garden_http_request_duration_seconds_bucket{page=\"" << page << "\",le=\"+Inf\"} " << l.count
            << "\n";
        // The sum is in seconds, so sum over count gives the page's mean latency.
        out << "garden_http_request_duration_seconds_sum{page=\"" << page << "\"} " << l.sum << "\n";
        out << "garden_http_request_duration_seconds_count{page=\"" << page << "\"} " << l.count << "\n";
    }
    out << "# HELP garden_database_failures_total Database errors met while answering requests.\n"
           "# TYPE garden_database_failures_total counter\n"
           "garden_database_failures_total "
        << databaseFailures_.load() << "\n";
    out << "# HELP garden_transaction_retries_total Requests started again after their transaction met "
           "another's.\n"
           "# TYPE garden_transaction_retries_total counter\n"
           "garden_transaction_retries_total "
        << conflictRetries_.load() << "\n";
    out << "# HELP garden_open_connections HTTP connections open now.\n"
           "# TYPE garden_open_connections gauge\n"
           "garden_open_connections "
        << openConnections_.load() << "\n";
    out << "# HELP garden_idle_connections Open connections waiting for their next request.\n"
           "# TYPE garden_idle_connections gauge\n"
           "garden_idle_connections "
        << idleConnections_.load() << "\n";
    out << "# HELP garden_max_connections Connections the server holds open at most.\n"
           "# TYPE garden_max_connections gauge\n"
           "garden_max_connections "
        << connectionCap_.load() << "\n";
    out << "# HELP garden_connections_evicted_total Idle connections closed to make room for new ones.\n"
           "# TYPE garden_connections_evicted_total counter\n"
           "garden_connections_evicted_total "
        << evictions_.load() << "\n";
    out << "# HELP garden_connections_refused_total New connections refused because all open ones were "
           "busy.\n"
           "# TYPE garden_connections_refused_total counter\n"
           "garden_connections_refused_total "
        << refusedConnections_.load() << "\n";
    out << "# HELP garden_request_body_bytes Bytes held for request bodies still arriving.\n"
           "# TYPE garden_request_body_bytes gauge\n"
           "garden_request_body_bytes "
        << bodyBytesHeld_.load() << "\n";
    out << "# HELP garden_request_body_budget_bytes Bytes all request bodies still arriving may hold.\n"
           "# TYPE garden_request_body_budget_bytes gauge\n"
           "garden_request_body_budget_bytes "
        << bodyBudget_.load() << "\n";
    out << "# HELP garden_request_body_refusals_total Requests refused with 503 because the body budget was "
           "spent.\n"
           "# TYPE garden_request_body_refusals_total counter\n"
           "garden_request_body_refusals_total "
        << bodyRefusals_.load() << "\n";
    out << "# HELP garden_sessions Sessions alive in the database, on every host (-1 when it cannot be "
           "read).\n"
           "# TYPE garden_sessions gauge\n"
           "garden_sessions "
        << sessions << "\n";
    out << "# HELP garden_sessions_expired_removed_total Expired sessions this host's sweep removed.\n"
           "# TYPE garden_sessions_expired_removed_total counter\n"
           "garden_sessions_expired_removed_total "
        << expiredSessions_.load() << "\n";
    out << "# HELP garden_write_batch_size Write requests that shared one transaction and one commit of "
           "the database's writer (SQLite).\n"
           "# TYPE garden_write_batch_size histogram\n";
    for (std::size_t i = 0; i < kBatchBuckets.size(); ++i) {
        out << "garden_write_batch_size_bucket{le=\"" << kBatchBuckets[i] << "\"} " << batchBuckets_[i].load()
            << "\n";
    }
    // The +Inf bucket and the count are both batches_, while the sum is the jobs, so sum over
    // count is the mean batch size.
    out << "garden_write_batch_size_bucket{le=\"+Inf\"} " << batches_.load() << "\n"
        << "garden_write_batch_size_sum " << batchedJobs_.load() << "\n"
        << "garden_write_batch_size_count " << batches_.load() << "\n";
    // GARDEN_VERSION joins the neighbouring literals at compile time; the series' value is always
    // 1 and carries the version as its label.
    out << "# HELP garden_build_info The garden's version.\n"
           "# TYPE garden_build_info gauge\n"
           "garden_build_info{version=\"" GARDEN_VERSION "\"} 1\n";
    return out.str();
}

}  // namespace garden::web
