#include "page_recording/recorded_page.h"

#include "myhua/frame/ascii.h"

namespace garden::page_recording {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return ascii::equalsIgnoringCase(a, b);
}

Value field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
    std::optional<std::string> joined;
    for (const auto& [key, value] : fields) {
        if (sameName(key, name)) {
            joined = joined ? *joined + ", " + value : value;
        }
    }
    return joined ? Value::text(*joined) : Value::empty();
}

}  // namespace

Value ValueStore::value(std::string_view key) {
    auto it = values_.find(ascii::lowerCase(key));
    return it == values_.end() ? Value::empty() : it->second;
}

void ValueStore::set(std::string_view key, Value v) {
    values_[ascii::lowerCase(key)] = std::move(v);
}

RecordedPage::RecordedPage()
    : application_(std::make_shared<ValueStore>()), session_(std::make_shared<ValueStore>()) {}

Value RecordedPage::form(std::string_view name) {
    return field(form_, name);
}

Value RecordedPage::queryString(std::string_view name) {
    return field(query_, name);
}

void RecordedPage::write(std::string_view text) {
    if (allWrites_.empty()) {
        // Room for a whole garden page at once instead of growing write by write.
        constexpr std::size_t kTypicalResponse = 4096;
        allWrites_.reserve(kTypicalResponse);
    }
    allWrites_ += text;
    if (!ended_) {
        bodySize_ = allWrites_.size();
    }
}

std::string RecordedPage::takeBody() {
    std::string body = std::move(allWrites_);
    body.resize(bodySize_);
    allWrites_.clear();
    bodySize_ = 0;
    return body;
}

void RecordedPage::end() {
    ended_ = true;
}

void RecordedPage::redirect(std::string_view url) {
    // The browser is sent elsewhere: what was buffered and what follows is never shown.
    redirect_ = std::string(url);
    bodySize_ = 0;
    ended_ = true;
}

}  // namespace garden::page_recording
