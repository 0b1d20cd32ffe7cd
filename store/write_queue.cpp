/*
 * Lets a job's component reach the writer's one connection: each connect returns a fresh
 * LentConnection that forwards to it. Each LentConnection tracks whether it began a transaction it
 * has not yet ended.
 */
#include "store/write_queue.h"

namespace garden::store {

namespace {

class LentConnection final : public EngineConnection {
  public:
    explicit LentConnection(EngineConnection& inner) : inner_(inner) {}
    // Rolls back a transaction still open at destruction; a rollback Failure is swallowed so the
    // destructor never throws.
    ~LentConnection() override {
        if (open_) {
            try {
                inner_.rollback();
            } catch (const Failure&) {
                // The writer rolls the job back when its transaction is in trouble.
            }
        }
    }
    LentConnection(const LentConnection&) = delete;
    LentConnection& operator=(const LentConnection&) = delete;

    void begin(Transaction kind) override {
        inner_.begin(kind);
        open_ = true;
    }
    void commit() override {
        // Cleared before forwarding, so a commit that throws is not rolled back again by the
        // destructor.
        open_ = false;
        inner_.commit();
    }
    void rollback() override {
        open_ = false;
        inner_.rollback();
    }
    void execute(std::string_view sql) override { inner_.execute(sql); }
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        return inner_.selectFirstRow(sql, cursorType, lockType);
    }

  private:
    EngineConnection& inner_;
    bool open_ = false;
};

}  // namespace

// Every connection string gets the same lent connection.
std::unique_ptr<EngineConnection> LendingEngines::connect(std::string_view /*connectionString*/) {
    return std::make_unique<LentConnection>(lent_);
}

}  // namespace garden::store
