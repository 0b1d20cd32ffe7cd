#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "myhua/frame/page_objects.h"

namespace garden::page_recording {

// Session or application values, keys compared without regard to case.
class ValueStore final : public ApplicationObject, public SessionObject {
  public:
    Value value(std::string_view key) override;
    void set(std::string_view key, Value v);

  private:
    std::map<std::string, Value> values_;
};

// A page whose request is given in advance and whose response is recorded: the page engine's
// objects for one request, as a host (command line, HTTP server, tests) hands them to the component.
class RecordedPage final : public ScriptingContext,
                           public RequestObject,
                           public ResponseObject,
                           public ServerObject,
                           public std::enable_shared_from_this<RecordedPage> {
  public:
    RecordedPage();

    // The request.
    void setSessionValue(std::string_view key, Value v) { session_->set(key, std::move(v)); }
    void setApplicationValue(std::string_view key, Value v) { application_->set(key, std::move(v)); }
    void addFormField(std::string name, std::string value) {
        form_.emplace_back(std::move(name), std::move(value));
    }
    void addQueryField(std::string name, std::string value) {
        query_.emplace_back(std::move(name), std::move(value));
    }

    // The response as it reaches the browser: what was written before End or a redirect.
    std::string_view body() const { return std::string_view(allWrites_).substr(0, bodySize_); }
    // The same, handed over; the page keeps nothing of what was written.
    std::string takeBody();
    bool ended() const { return ended_; }
    const std::optional<std::string>& redirectLocation() const { return redirect_; }
    // Everything the component wrote, shown or not.
    const std::string& allWrites() const { return allWrites_; }

    // ScriptingContext
    std::shared_ptr<ApplicationObject> application() override { return application_; }
    std::shared_ptr<RequestObject> request() override { return shared_from_this(); }
    std::shared_ptr<ResponseObject> response() override { return shared_from_this(); }
    std::shared_ptr<ServerObject> server() override { return shared_from_this(); }
    std::shared_ptr<SessionObject> session() override { return session_; }

    // Request: a field given several times reads as its values joined by ", ", as the page
    // engine's collections do; a missing field is empty.
    Value form(std::string_view name) override;
    Value queryString(std::string_view name) override;
    // Response
    void write(std::string_view text) override;
    void end() override;
    void redirect(std::string_view url) override;

  private:
    std::shared_ptr<ValueStore> application_;
    std::shared_ptr<ValueStore> session_;
    std::vector<std::pair<std::string, std::string>> form_;
    std::vector<std::pair<std::string, std::string>> query_;
    std::string allWrites_;
    std::size_t bodySize_ = 0;  // the first bytes of allWrites_ that the browser sees
    bool ended_ = false;
    std::optional<std::string> redirect_;
};

}  // namespace garden::page_recording
