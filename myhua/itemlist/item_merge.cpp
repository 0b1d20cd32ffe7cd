// The item-list merge: adds a quantity of one item to an item list.

#include "myhua/itemlist/item_merge.h"

#include "myhua/frame/failure.h"
#include "myhua/frame/text_split.h"
#include "myhua/itemlist/item_list.h"
#include "myhua/itemlist/lower_case.h"

namespace garden {

void mergeItem(const PageContext& page, Value& dova_wpdata, Value& dova_wpname, Value& wpsl, Value& result) {
    // 1. The list in lower case without blanks at both ends, written back.
    dova_wpdata = trimBlanks(lowerCase(dova_wpdata));
    // 2. The same for the name.
    dova_wpname = trimBlanks(lowerCase(dova_wpname));
    // 3. The quantity as a whole number (halves to even), written back.
    const std::int32_t quantity = wpsl.toWhole32();
    wpsl = Value::integer(quantity);
    const std::string name = dova_wpname.toText();
    const bool nameIsNull = dova_wpname.isNull();

    // 4. An empty list becomes the one new entry.
    if (dova_wpdata.equalsText("")) {
        std::string merged;
        appendItemEntry(merged, name, quantity);
        result = Value::text(std::move(merged));
        return;
    }
    // 5. The entries: the list split at ";" (a null list cannot be split).
    if (dova_wpdata.isNull()) {
        fail(error::kInvalidUseOfNull, "Invalid use of Null: the item list is null");
    }
    const std::vector<std::string> elements = splitAt(dova_wpdata.toText(), ';');
    const int n = highestIndex(elements);
    // 6. More than 25 kinds already: warn and end the response, then merge all the same.
    if (n > kItemKindsWithoutWarning) {
        page.write(itemLimitWarning());
        page.end();
    }
    // 7. Every entry in its order, the named one with the quantity added. A last entry
    //    that lacks its closing ";" is carried over like the others.
    const bool unclosedLast = !elements.back().empty();
    const int entries = unclosedLast ? n + 1 : n;
    std::string merged;
    bool found = false;
    for (int i = 0; i < entries; ++i) {
        const ItemEntry entry = readItemEntry(elements[static_cast<std::size_t>(i)]);
        if (!nameIsNull && entry.name == name) {
            found = true;
            appendItemEntry(merged, entry.name, addQuantities(entry.name, entry.quantity, quantity));
        } else {
            appendItemEntry(merged, entry.name, entry.quantity);
        }
    }
    // 8. A new item goes at the end.
    if (!found) {
        appendItemEntry(merged, name, quantity);
    }
    // 9. The merged list.
    result = Value::text(std::move(merged));
}

}  // namespace garden
