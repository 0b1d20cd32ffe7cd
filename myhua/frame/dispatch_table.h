#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace garden {

// The operations of the default interface _myhua, in the order of their slots after the seven
// slots of IDispatch, with their dispatch ids. A COM layer builds its type information from it.
struct DispatchEntry {
    int slot;
    std::uint32_t dispatchId;
    std::string_view name;
    int parameterCount;  // all by reference; add's result comes behind them
};

inline constexpr std::array<DispatchEntry, 5> kDispatchTable{{
    {1, 0x60030000u, "OnStartPage", 1},
    {2, 0x60030001u, "OnEndPage", 0},
    {3, 0x60030002u, "dud", 0},
    {4, 0x60030003u, "add", 3},
    {5, 0x60030004u, "show", 0},
}};

// The entry for a name, compared without regard to case as dispatch by name does; null if none.
const DispatchEntry* findDispatchEntry(std::string_view name);

// The component's identity.
inline constexpr std::string_view kProgId = "mern.myhua";
inline constexpr std::string_view kClassId = "{93F17065-287C-41F1-8C8D-E5E2CDFA7CCC}";
inline constexpr std::string_view kInterfaceId = "{1CCB4830-0994-42AB-8FC8-F6A75956AD49}";
inline constexpr std::string_view kTypeLibraryId = "{D79FF82E-1AF4-4B84-A4EF-B2E5C9ECD2F6}";

}  // namespace garden
