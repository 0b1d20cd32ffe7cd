#include "accounts/look_alike_names.h"

#include <unicode/errorcode.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <memory>
#include <utility>
#include <vector>

#include "myhua/frame/utf8.h"

namespace garden::accounts {

namespace {

struct CloseChecker {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

}  // namespace

std::optional<std::string> lookAlikeKey(std::string_view name) {
    if (!isUtf8(name)) {
        return std::nullopt;
    }
    // 1. Compatibility form and case folded: "Ａｄｍｉｎ", "ADMIN" and "admin" are one text.
    icu::ErrorCode status;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (status.isFailure()) {
        return std::nullopt;
    }
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    const icu::UnicodeString folded = fold->normalize(text, status);
    if (status.isFailure()) {
        return std::nullopt;
    }
    // 2. Its skeleton: characters that are drawn alike become one. A checker per thread, as one
    // may not be shared while in use.
    thread_local const std::unique_ptr<USpoofChecker, CloseChecker> checker = [] {
        UErrorCode opened = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, CloseChecker> made(uspoof_open(&opened));
        return U_FAILURE(opened) ? nullptr : std::move(made);
    }();
    if (!checker) {
        return std::nullopt;
    }
    icu::UnicodeString skeleton;
    UErrorCode skeletonStatus = U_ZERO_ERROR;
    uspoof_getSkeletonUnicodeString(checker.get(), 0, folded, skeleton, &skeletonStatus);
    if (U_FAILURE(skeletonStatus)) {
        return std::nullopt;
    }
    std::string key;
    skeleton.toUTF8String(key);
    return key;
}

std::size_t keyEveryName(store::AccountBook& book, const std::function<void(std::size_t)>& progress) {
    constexpr std::size_t kPage = 1000;
    std::size_t keyed = 0;
    std::optional<std::string> after;
    for (;;) {
        const std::vector<std::string> names = book.namesWithoutKey(after, kPage);
        std::vector<std::pair<std::string, std::string>> keys;
        keys.reserve(names.size());
        for (const std::string& name : names) {
            // A name that is not UTF-8 (other software's) is keyed as it is: no new name can meet it.
            keys.emplace_back(name, lookAlikeKey(name).value_or(name));
        }
        if (!keys.empty()) {
            book.putNameKeys(keys);
            keyed += keys.size();
            if (progress) {
                progress(keyed);
            }
        }
        if (names.size() < kPage) {
            return keyed;
        }
        after = names.back();
    }
}

std::string lookAlikeMessage(std::string_view name, std::string_view existing) {
    return "The name " + std::string(name) + " looks like that of the player " + std::string(existing) +
           " (the same letters up to case, width or look-alike characters): choose another name.";
}

}  // namespace garden::accounts
