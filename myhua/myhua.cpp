// The five operations of the component, each a thin entry to its road: the page binding in
// frame/, the garden action and the visit in garden/, the item-list merge in itemlist/.

#include "myhua/myhua.h"

#include <utility>

#include "myhua/garden/garden_action.h"
#include "myhua/garden/garden_visit.h"
#include "myhua/itemlist/item_merge.h"

namespace garden {

myhua::myhua(ComponentServices services) : services_(std::move(services)) {}

Status myhua::OnStartPage(std::shared_ptr<ScriptingContext> passedScriptingContext) {
    skipped_.clear();
    return stopAndReport([&] { page_.bind(std::move(passedScriptingContext)); });
}

Status myhua::OnEndPage() {
    skipped_.clear();
    return stopAndReport([&] { page_.release(); });
}

Status myhua::dud() {
    skipped_.clear();
    return stopAndReport([&] { tendGarden({page_, services_, skipped_}); });
}

Status myhua::add(Value& dova_wpdata, Value& dova_wpname, Value& wpsl, Value& result) {
    skipped_.clear();
    return stopAndReport([&] { mergeItem(page_, dova_wpdata, dova_wpname, wpsl, result); });
}

Status myhua::show() {
    skipped_.clear();
    return stopAndReport([&] { visitGarden({page_, services_, skipped_}); });
}

}  // namespace garden
