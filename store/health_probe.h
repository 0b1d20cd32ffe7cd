#pragma once

namespace garden::store {

// Whether the host can serve: every table a game request or a login needs is there, with the
// columns the host and the component read.
class HealthProbe {
  public:
    virtual ~HealthProbe() = default;
    // Reads no row of each table, in one cheap statement; a missing table or column fails it with
    // the engine's own words.
    virtual void readEveryTable() = 0;
};

// The statement, the same on every engine: each table read for no row, so that only its shape is
// checked (the player table with the columns the component reads, the accounts, the sessions, the
// login attempts).
inline constexpr const char* kReadEveryTableSql =
    "SELECT 1 FROM "
    "(SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 LIMIT 0) AS players, "
    "(SELECT 姓名, password_hash, created FROM garden_accounts LIMIT 0) AS accounts, "
    "(SELECT id_hash, 姓名, expires_at FROM garden_sessions LIMIT 0) AS sessions, "
    "(SELECT kind, subject, tokens, updated_ms, passed FROM garden_login_attempts LIMIT 0) AS attempts";

}  // namespace garden::store
